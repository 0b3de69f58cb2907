"""The saver's registry key and its five value names, for the Python tests.

The C++ tests hold the same two facts in saver_run.h (SETTINGS_KEY, SETTING_NAMES).
"""

# Under HKEY_CURRENT_USER.
SETTINGS_SUBKEY = r"Software\ScreenSavers\pellarune"

# In the order of the Settings record: three shape flags, then the two zoom steps.
VALUE_NAMES = ("circle_cl", "circle_fg", "circle_bg", "scl_fg", "scl_bg")
