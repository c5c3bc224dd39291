# Windows of the settings: the settings dialog and the password dialog.
list(APPEND QV_GUI_SOURCES)
