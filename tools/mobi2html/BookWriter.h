#pragma once
// Writes a set of files into one folder all or nothing: each file goes to a
// temporary name first and all are renamed at the end; on failure, or when
// the writer is dropped before Commit, the temporary files are removed.

#include <string>
#include <vector>

class BookWriter {
public:
    explicit BookWriter(std::string folder);
    virtual ~BookWriter();

    // Creates the folder when it is missing.
    bool Open(std::string& reason);
    // name is a plain file name, never a path.
    bool Add(const std::string& name, const std::string& bytes, std::string& reason);
    bool Commit(std::string& reason);

private:
    struct Pending {
        std::string temporaryPath;
        std::string finalPath;
    };
    void Discard();

    std::string folder;
    std::vector<Pending> pending;
    bool createdFolder = false;
    bool committed = false;
};

// Whether name is safe as a file name inside a folder: not empty, no "/",
// not "." or "..", no NUL.
bool IsPlainFileName(const std::string& name);
