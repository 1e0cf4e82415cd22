#pragma once
// The recordings that wait in the temporary folder, and which of them may be
// delivered now. A recording waits there when its delivery failed, when the
// recorder was killed while it recorded (the capture engine keeps the WAV
// header current, so the file is a valid recording of everything up to the
// last second) and when the recorder was ended during a call or while a
// recording waited for registration; such a file keeps its capture name and
// is delivered under it.
//
// The rule that decides what may be delivered now is shared by the automatic
// re-delivery (AutoRetransfer) and anything else that offers to deliver the
// waiting files (a manual re-transfer, km7tctl's count):
//  - the capture file of the recording in progress, also while it waits for
//    registration, is never touched;
//  - neither is a file a mover slot of the delivery queue holds;
//  - nothing is delivered while a mover thread of the delivery queue runs
//    (it delivers to the same destination);
//  - only WAV files the recorder wrote count ("*.wav" with the recorder's
//    header); any other file is left alone.
// Sub-folders are not looked into.
//
// Pure functions over the file system; any thread. Paths are compared after
// lexical normalisation, so "rectmp//a.wav" and "rectmp/a.wav" are one file.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/SettingsRecord.h"

namespace km7t {

// What the recorder is using at the moment the rule is applied.
struct FilesInUse {
    // The capture file of the recording in progress or awaiting
    // registration; empty: none.
    std::string capturePath;
    // The files the delivery queue's mover slots hold.
    std::vector<std::string> heldPaths;
    // A mover thread of the delivery queue runs.
    bool moverRunning = false;
};

enum class WaitingFileState {
    kDeliverable,   // may be delivered now
    kRecording,     // the capture file in use: never delivered from here
    kHeld,          // a mover slot delivers it already
    kMoverRunning,  // a recording, to be delivered once the movers have ended
    kNotRecording,  // not a WAV file the recorder wrote: left alone
};

struct WaitingFile {
    std::filesystem::path path;
    std::string name;
    WaitingFileState state;
};

// True for a file named "*.wav" that starts with the recorder's WAV header.
bool IsRecorderWav(const std::filesystem::path& file);

// The state of one file of the temporary folder.
WaitingFileState StateOfWaitingFile(const std::filesystem::path& file, const FilesInUse& inUse);

// Every file of `tempFolder` (sub-folders left out) in name order, which for
// the recorder's names is the order of their start times, with its state.
// Empty when the folder cannot be read.
std::vector<WaitingFile> ListWaitingFiles(const std::filesystem::path& tempFolder,
                                          const FilesInUse& inUse);

// The number of recordings waiting in the shared block's temporary folder,
// as another program can tell from the block alone: the capture file is left
// out while a recording runs or awaits registration (its name is then still
// the current file name). Files a mover slot holds count: they are still in
// the folder until their delivery has ended.
std::size_t CountWaitingRecordings(const SettingsRecord& block);

}  // namespace km7t
