/* embed: the window front end's plugin, carried as data inside the program
   (inside its ELF image, before any archive appended to it). */
  .section .rodata.pm_gui_plugin,"a"
  .balign 64
  .globl pm_gui_plugin_start
pm_gui_plugin_start:
  .incbin PM_GUI_PLUGIN_FILE
  .globl pm_gui_plugin_end
pm_gui_plugin_end:
  .section .note.GNU-stack,"",@progbits
