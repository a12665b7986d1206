#pragma once
// Run folders and other working files carry their owner (process id and
// start time) in their names, so that whatever a killed instance left
// behind can be told from what a live instance is using.

#include <string>

// "<pid>-<start time>" of this process.
std::string OwnerTag();
// True while the process that wrote the tag runs (same id, same start time).
bool OwnerAlive(const std::string& tag);

// A new private folder "run-<owner>-XXXXXX" in the working folder; empty
// and a reason on failure.
std::string MakeRunFolder(std::string& reason);

// Notes in the run folder which temporary file delivery is writing, so
// that the clean-up after a killed run can remove it; forgotten again
// once delivery ends.
bool RecordDelivery(const std::string& runFolder, const std::string& temporaryPath, std::string& reason);
void ForgetDelivery(const std::string& runFolder);

// Creates and removes a temporary file (".paginor-XXXXXX") in folder, its
// name noted in the run folder first as delivery notes its file (in a run
// folder of its own when none is given), so that a start after a killed
// run removes what it left; false, with the system's reason, when no file
// can be made there.
bool ProbeFolder(const std::string& folder, std::string& systemReason, const std::string& runFolder = {});

// Removes the run folders and tool scripts of instances that are gone, and
// the delivery files they were writing. Those of live instances stay.
// Returns how many run folders went.
int RemoveDeadRuns();
