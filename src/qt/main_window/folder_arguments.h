// The folders the window program is started with (`tavlora FOLDER...`, as a
// file manager's "Open With" starts it).
#pragma once

#include <string>
#include <vector>

#include <QStringList>

namespace tavlora {

// The arguments after the program's name, each made absolute against the
// current folder, in the system's spelling: the window's messages, batch list
// and output names then read the same whichever folder it was started in.
std::vector<std::string> FolderArguments(const QStringList& arguments);

}  // namespace tavlora
