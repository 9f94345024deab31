/*
 * Implements CheckedFileReader's four reads over a FileAccess, which opens only regular files and
 * reports their size. ReadPrefix and ReadSlice share ReadAt, which clamps the request to what lies
 * past the offset and seeks before reading. LoadWhole refuses sizes at or past the limit,
 * allocates one block and demands every byte. ReadText caps the read at the limit and keeps
 * whatever came. Each asks a different sharing: alone for the header, with readers for the load,
 * with writers for text.
 */
#include "platform/file_reader.h"

#include <algorithm>

namespace tarnwick::os {

namespace {

// Up to `count` bytes from `offset` of a file opened so, and its size.
FilePrefix ReadAt(FileAccess& access, const std::string& path, FileAccess::Sharing sharing, std::uint64_t offset,
                  std::size_t count) {
    FilePrefix result;
    const std::unique_ptr<OpenFile> file = access.Open(path, sharing, result.fileSize);
    if (file == nullptr) {
        result.status = FileStatus::CannotOpen;
        return result;
    }
    // An offset at or past the end leaves nothing available: a size of 100 and an offset of 120
    // give 0, so no seek is tried.
    const std::uint64_t available = offset < result.fileSize ? result.fileSize - offset : 0;
    result.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, available)));
    // A zero count or an empty file is an Ok result with no bytes, not an error.
    if (result.bytes.empty()) {
        result.status = FileStatus::Ok;
        return result;
    }
    const auto got =
        file->Seek(offset) ? file->ReadFully(reinterpret_cast<std::uint8_t*>(result.bytes.data()), result.bytes.size())
                           : std::nullopt;
    if (!got) {
        result.bytes.clear();
        result.status = FileStatus::ReadError;
        return result;
    }
    // A file that shrank since Open gives fewer bytes; the result is cut to what came instead of
    // keeping trailing zeros.
    result.bytes.resize(static_cast<std::size_t>(*got));
    result.status = FileStatus::Ok;
    return result;
}

}  // namespace

FilePrefix CheckedFileReader::ReadPrefix(const std::string& path, std::size_t count) {
    return ReadAt(access_, path, FileAccess::Sharing::Alone, 0, count);
}

LoadedFile CheckedFileReader::LoadWhole(const std::string& path, std::uint64_t sizeLimit) {
    LoadedFile result;
    const std::unique_ptr<OpenFile> file = access_.Open(path, FileAccess::Sharing::WithReaders, result.size);
    if (file == nullptr) {
        result.status = FileStatus::CannotOpen;
        return result;
    }
    // Checked before any memory is taken; a size equal to the limit is refused too.
    if (result.size >= sizeLimit) {
        result.status = FileStatus::TooLarge;
        return result;
    }
    result.data = AllocateFileBlock(result.size);
    if (result.data == nullptr) {
        result.status = FileStatus::NoMemory;
        return result;
    }
    const auto got = file->ReadFully(result.data.get(), result.size);
    // Unlike ReadAt, a short read is an error here, since the whole file is wanted; the block is
    // freed so no partial data is handed out.
    if (!got || *got != result.size) {
        result.data.reset();
        result.status = FileStatus::ReadError;
        return result;
    }
    result.status = FileStatus::Ok;
    return result;
}

std::optional<std::string> CheckedFileReader::ReadText(const std::string& path, std::size_t sizeLimit) {
    std::uint64_t size = 0;
    const std::unique_ptr<OpenFile> file = access_.Open(path, FileAccess::Sharing::WithWriters, size);
    if (file == nullptr) {
        return std::nullopt;
    }
    // A longer text is cut to its first sizeLimit bytes, not refused.
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeLimit)), '\0');
    const auto got = file->ReadFully(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    if (!got) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(*got));
    return text;
}

// Shared with writers, as ReadText: the history is read while another
// program may be appending its next record.
FilePrefix CheckedFileReader::ReadSlice(const std::string& path, std::uint64_t offset, std::size_t count) {
    return ReadAt(access_, path, FileAccess::Sharing::WithWriters, offset, count);
}

}  // namespace tarnwick::os
