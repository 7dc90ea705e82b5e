// Nameless output files made ahead in one directory, for a run that writes many files there.
//
// Making a nameless file (O_TMPFILE) costs the kernel about a quarter of the whole work of
// writing a small member (a new inode and its place on the list of files to drop), yet it
// depends on nothing but the directory. Melting 65,535 one-byte members was about 1.1 x as
// slow as unzip on a zip of the same files (bench/many_members_bench) with that create on the
// program's path; a helper thread that keeps a few such files ready takes it off (with the
// closes below, about 0.8 x unzip).
//
// The helper also closes the finished files handed to it (a close is the next largest piece of
// the work that waits on nothing, about 4 % of such a melt).
//
// The viewer and the extracting tools otherwise run on one thread; this one is kept small on
// purpose: it calls only openat() and close() on descriptors it alone holds, touches no other
// state of the layer, and blocks every signal, so signal handlers still run on the program's
// own thread. The files it holds have no name: however the program ends, even by SIGKILL, the
// kernel drops them. A file it could not make is simply not offered; the caller then creates
// the file itself as it always did and so meets (and reports) the host's own error.
//
// Layer-internal: used by confined_paths.cpp for the destination directory it holds open.
#pragma once

#include <memory>

namespace platform {

class ReadyOutputs;

// Starts the helper for the directory (held open by the caller, which must keep it open until
// StopReadyOutputs). Empty when no thread could be started. The record may be shared by the
// outputs that hand their descriptors to it (CloseReadyOutputLater) and outlive the helper.
std::shared_ptr<ReadyOutputs> StartReadyOutputs(int dir_fd);

// A ready nameless file of the directory, open for reading and writing, now the caller's; -1
// when none is ready (the caller creates one itself). Never waits for the helper.
int TakeReadyOutput(ReadyOutputs* ready);

// Waits until the helper has made all the files it keeps ready, or failed to (for tests, which
// need a known state).
void AwaitReadyOutputs(ReadyOutputs* ready);

// Closes the files made so far (the directory changed behind the caller; they may no longer be
// what a create now would give) and has the helper make new ones, trying again if it failed.
void DropReadyOutputs(ReadyOutputs* ready);

// A finished file's descriptor, to be closed by the helper when it next wakes (at once, by the
// caller, once the helper is stopped or no longer making files).
void CloseReadyOutputLater(ReadyOutputs* ready, int fd);

// Ends the helper and closes the files it still holds and the ones handed to it. Done before
// the directory is closed; what is handed over afterwards is closed at once.
void StopReadyOutputs(ReadyOutputs* ready);

}  // namespace platform
