#pragma once

#include "plugin/editor/EditorFeature.h"
#include <memory>
#include <vector>

namespace kestrine
{
// Every feature of the editor, in the order their hooks run.
std::vector<std::unique_ptr<EditorFeature>> createEditorFeatures (EditorState&);
}
