#pragma once

namespace kestrine
{
// In the standalone program, turns SIGTERM and SIGINT into an orderly quit on the
// message thread, so the window state and plug-in state are saved as on a normal quit.
// Does nothing inside a plug-in host. Call on the message thread; repeated calls are harmless.
void quitCleanlyOnTerminateSignal();
}
