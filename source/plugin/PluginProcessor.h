#pragma once
// Kept only until every user names the folder.
#include "plugin/processor/PluginProcessor.h"
