#pragma once
// Kept only until every user names the folder.
#include "plugin/editor/PluginEditor.h"
