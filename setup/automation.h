// automation.h: what a run offers programs that drive or follow it:
// --dry-run (every panel, and what the install would do, printed instead of
// done), --progress json (one JSON object a line on stdout for every panel,
// file, percent and message) and --save-response FILE (the answers given,
// written as a response file that replays the same install unattended).
#ifndef SETUP_AUTOMATION_H
#define SETUP_AUTOMATION_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "pm/pm.h"

// --dry-run: nothing is written; the install prints what it would do.
extern bool qsDryRun;

// Where the JSON lines go (NULL: none, the default).
void QsSetProgressJson(FILE *out);
void QsReportPanel(int32_t index);
// target is a local name; it is shown as its host path (looked up only when reported).
void QsReportFile(const char *component, const char *name, const char *target);
void QsReportPercent(long percent);
void QsReportMessage(const char *caption, const char *text);
void QsReportEnd(int status);
// A dry run's step: "would ACTION WHAT" on stdout (a JSON object instead
// with --progress json).
void QsReportDryRun(const char *action, const std::string &what);

// --save-response: the answers are recorded from the start of the run.
void QsRecordAnswers(bool on);
// The answer to a box or confirmation: the label of the button chosen.
void QsRecordPress(const char *label);
// A frame button pressed on the panel with index: what the panel holds
// (the destination typed, the install type, the ticks), then the press.
void QsRecordFrameButton(int32_t index, ULONG id, uint32_t buttons);
// Writes the answers as a response file (whole, or not at all); false when it cannot.
[[nodiscard]] bool QsSaveAnswers(const std::string &path);

#endif  // SETUP_AUTOMATION_H
