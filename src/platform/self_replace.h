// Putting a downloaded executable in the place of the running one, and starting it. The steps
// keep a working program under the target's name at every point where they can fail:
//   new file ".NAME.new" written → old ".NAME.old" deleted → target renamed to ".NAME.old" →
//   ".NAME.new" renamed to the target (rolled back on failure) → ".NAME.old" deleted.
// On Linux the old file's leading dot already hides it, and deleting it succeeds even while the
// old program runs. Windows refuses to delete a running program's file but lets it be renamed:
// the old file is given the hidden attribute instead, and the new program deletes it as it starts
// (RemoveReplacedExecutable).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tallyglass::platform {

// The full path of the running executable (/proc/self/exe resolved; the module's file name on
// Windows). Take it before replacing: afterwards it names the renamed old file.
Result<std::filesystem::path> RunningExecutable();

// ".NAME.new" and ".NAME.old" beside target.
std::filesystem::path NewFileFor(const std::filesystem::path& target);
std::filesystem::path OldFileFor(const std::filesystem::path& target);

// Replaces target with bytes. Errors carry the system's text; see the header comment for what
// is left on disk at each failure.
Result<void> ReplaceExecutable(const std::filesystem::path& target, std::string_view bytes);

// Starts path with no arguments, the current working directory and environment, without waiting:
// on Linux in a session of its own, with no signal blocked and the stopping signals at their
// defaults; on Windows in a process group of its own, inheriting no handle.
Result<void> StartDetached(const std::filesystem::path& path);

// In a program an update started: ends the program it replaced should that one still run after
// grace, and says whether it had to. The replaced program ends itself at once, but under Wine
// that end can stall for ever: its last thread handles a signal whose handler waits on a lock
// of a thread already stopped. Windows only (on Linux the old program's end cannot stall, and
// this returns false): the replaced program is the one that started this one, ran from the same
// file and was created before it; any other process that started this one (a shell, Explorer)
// or took over the id of one that ended is never ended.
bool EndReplacedProcess(std::chrono::milliseconds grace);

// Ends the running process at once with status, running no exit handlers and no DLL detach
// code: other threads are still at work, and on Windows an ExitProcess racing them can wait for
// ever on a lock one of them held as it was stopped. Under Wine even that end can stall for ever
// (as EndReplacedProcess says), and only another process can end it then: in a program whose
// main called ServeExitGuard, this first starts a copy of the program as the guard of this
// process.
[[noreturn]] void ExitNow(int status);

// For the main of a program that ends through ExitNow, before anything else. With the arguments
// "--end-stalled PID CREATED STATUS" this process is such a guard: it waits up to grace for the
// process PID that was created at CREATED (the system's creation time of it, so that a process
// that took the id over is never touched) to end, ends it with STATUS should it still run then,
// and answers true: main then returns 0. With any other arguments it answers false, and lets
// ExitNow start the running executable as the guard. Only under Wine is a guard ever started;
// on Linux and on Windows itself a process's own end cannot stall, and this only answers false.
bool ServeExitGuard(const std::vector<std::string>& args,
                    std::chrono::milliseconds grace = std::chrono::seconds(5));

// Deletes the ".NAME.old" that an update left beside target, if there is one, waiting up to a
// second for the program that was replaced (and has just started this one) to end. Left in place
// when it can't be deleted: the next update deletes it first. Only an update leaves that file, so
// only then is the replaced program looked for, and ended should it still run after grace
// (EndReplacedProcess); answers whether it had to be.
bool RemoveReplacedExecutable(const std::filesystem::path& target,
                              std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace tallyglass::platform
