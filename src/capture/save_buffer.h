// Saving and printing the capture buffer, and the one-line error report.
#pragma once
#include <string>

// True when the whole buffer reached the file or device; false when it failed (reported to the
// operator) or when a key stopped it part way.
bool SaveBuffer(const std::string& name);
void ErrorPrompt(const std::string& text);

// A file that replaces `target` in one step: CreateFileBeside makes a new file TALVO$nn.$$$ in
// the target's folder, one that no other program can be writing (-1 when none can be made);
// FinishFileBeside closes it and, if `written` and the close succeed, renames it to `target`,
// otherwise deletes it. True when the target now holds the new file.
int CreateFileBeside(const std::string& target, std::string& temporaryName);
bool FinishFileBeside(int handle, bool written, const std::string& temporaryName,
                      const std::string& target);
