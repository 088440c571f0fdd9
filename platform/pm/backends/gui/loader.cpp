// loader: starts the window front end. Its code (FLTK linked in statically)
// is a plugin carried inside this program, so that the program itself needs
// no X11 library: the plugin's bytes are written to an anonymous memory file
// (or, where there is none, to a private directory that is removed at once)
// and loaded from there. A missing library or display is a refusal with the
// reason, never an abort.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "pm/backends/gui/plugin.h"
#include "pm/backends/gui/loader.h"

#ifdef PM_GUI_EMBEDDED
extern "C" const unsigned char pm_gui_plugin_start[];
extern "C" const unsigned char pm_gui_plugin_end[];

namespace {

bool WriteAll(int fd, const unsigned char *bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Loads the plugin's bytes from an anonymous memory file; null when there is none.
void *LoadFromMemory(const unsigned char *bytes, size_t size, std::string *why) {
  int fd = memfd_create("veltrane-gui", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void *handle = nullptr;
  if (WriteAll(fd, bytes, size)) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) *why = dlerror();
  } else {
    *why = std::string("cannot write the window front end: ") + strerror(errno);
  }
  close(fd);
  return handle;
}

// Loads the plugin from a new private directory (mode 0700) and removes both at once.
void *LoadFromDirectory(const unsigned char *bytes, size_t size, std::string *why) {
  const char *base = getenv("TMPDIR");
  std::string directory = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/veltrane-gui.XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    *why = std::string("no private directory for the window front end: ") + strerror(errno);
    return nullptr;
  }
  std::string path = directory + "/gui.so";
  void *handle = nullptr;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && WriteAll(fd, bytes, size) && close(fd) == 0) {
    fd = -1;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) *why = dlerror();
  } else {
    *why = std::string("cannot write the window front end: ") + strerror(errno);
  }
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  rmdir(directory.c_str());
  return handle;
}

}  // namespace
#endif

std::unique_ptr<PmBackend> PmMakeGui(std::string *why) {
#ifdef PM_GUI_EMBEDDED
  size_t size = static_cast<size_t>(pm_gui_plugin_end - pm_gui_plugin_start);
  void *plugin = LoadFromMemory(pm_gui_plugin_start, size, why);
  if (plugin == nullptr && why->empty()) plugin = LoadFromDirectory(pm_gui_plugin_start, size, why);
  if (plugin == nullptr) return nullptr;
  // The plugin stays loaded until the program ends: its code runs until then.
  auto create = reinterpret_cast<PmGuiCreateFunction>(dlsym(plugin, PM_GUI_CREATE_SYMBOL));
  if (create == nullptr) {
    *why = "the window front end has no entry point";
    return nullptr;
  }
  char reason[512] = "";
  PmBackend *backend = create(reason, sizeof reason);
  if (backend == nullptr) *why = reason;
  return std::unique_ptr<PmBackend>(backend);
#else
  *why = "this program was built without it";
  return nullptr;
#endif
}
