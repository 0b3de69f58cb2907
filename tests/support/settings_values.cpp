// Reads the saver's settings record in the order of SETTING_NAMES.
#include "settings_values.h"

#include "../../settings/settings.h"

std::vector<int32_t> fields()
{
    return {settings.circle_cl, settings.circle_fg, settings.circle_bg, settings.scl_fg, settings.scl_bg};
}
