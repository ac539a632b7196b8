#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

// A file over a POSIX descriptor. Paths here are already native (see NativePath.h).
// Reads and writes loop over EINTR and short transfers; failures leave errno in Error().
class File {
public:
    enum Flags : unsigned {
        ReadOnly = 0x01,
        WriteOnly = 0x02,
        ReadWrite = 0x03,
        Create = 0x04,     // create when missing
        Truncate = 0x08,   // empty on open
        Append = 0x10,     // every write goes to the end
        Exclusive = 0x20,  // fail when the file exists (with Create)
        NoFollow = 0x40,   // refuse a symbolic link as the last component
        NonBlocking = 0x80,  // a file under another's lease fails at once instead of waiting
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& nativePath, unsigned flags, mode_t createMode = 0600);
    bool IsOpen() const { return m_fd >= 0; }
    bool Close();

    // Bytes read (fewer only at the end of the file), or -1.
    std::int64_t Read(void* buffer, std::size_t count);
    bool Write(const void* data, std::size_t count);
    std::int64_t ReadAt(void* buffer, std::size_t count, std::int64_t offset);
    bool WriteAt(const void* data, std::size_t count, std::int64_t offset);

    // whence is SEEK_SET, SEEK_CUR or SEEK_END; the new position or -1.
    std::int64_t Seek(std::int64_t offset, int whence);
    std::int64_t Position();
    std::int64_t Length();
    bool SetLength(std::int64_t length);
    // Gives the first `length` bytes their disk blocks now (the file grows to it when shorter), so
    // later writes there cannot meet a full disk. Error() EOPNOTSUPP: the file system cannot.
    bool Allocate(std::int64_t length);
    bool Sync();  // data to disk
    bool SetMode(mode_t mode);  // permission bits of the open file

    // A write lock on the whole file for this open file description (an OFD lock), so cooperating
    // processes cannot hold the same file for writing; released when the file is closed. False
    // without waiting when another description holds a lock on it. True where the file system
    // has no such locks, as there is nothing to coordinate with then.
    bool TryLockExclusive();

    int Fd() const { return m_fd; }
    int Error() const { return m_error; }
    const std::string& Path() const { return m_path; }

private:
    bool Fail();
    template <typename Step> std::int64_t ReadWith(std::size_t count, Step step);
    template <typename Step> bool WriteWith(std::size_t count, Step step);
    int m_fd = -1;
    int m_error = 0;
    std::string m_path;
};

} // namespace platform
