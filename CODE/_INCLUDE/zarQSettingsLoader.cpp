// zarQSettingsLoader.cpp - reading a settings file back into a class.
#include "zarQSettingsLoader.h"
