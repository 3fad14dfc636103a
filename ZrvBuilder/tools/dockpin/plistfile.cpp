#include "plistfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Dock files nest six levels deep; anything far deeper is not one, and the library's writer and
// destructor recurse once per level.
constexpr int maxNesting = 64;
// Far above any Dock file; the parser takes a 32-bit length.
constexpr off_t maxFileSize = 64 * 1024 * 1024;

bool _readAll(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxFileSize) {
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(maxFileSize)) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool _startsWithAt(const std::string& text, std::size_t at, const char* word)
{
    return text.compare(at, std::strlen(word), word) == 0;
}

// Depth of <dict> and <array> elements, counted on the raw text before the recursive library
// sees it. Markup inside strings is escaped, so every '<' that opens one of these is a tag.
bool _nestingWithinLimit(const std::string& text)
{
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const bool open = _startsWithAt(text, at, "<dict") || _startsWithAt(text, at, "<array");
        const bool close = _startsWithAt(text, at, "</dict") || _startsWithAt(text, at, "</array");
        if (open) {
            const std::size_t end = text.find('>', at);
            if (end != std::string::npos && text[end - 1] == '/')
                continue;
            if (++depth > maxNesting)
                return false;
        } else if (close) {
            --depth;
        }
    }
    return true;
}

bool _writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string _folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

plist_t readPlistDictionary(const std::string& path)
{
    std::string bytes;
    if (!_readAll(path, bytes) || bytes.empty() || !_nestingWithinLimit(bytes))
        return nullptr;
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    return root;
}

bool writePlistAtomically(const std::string& path, plist_t root)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml)
        return false;
    const std::string text(xml, length);
    plist_to_xml_free(xml);

    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        target = resolved;
    struct stat old
    {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;

    const std::string folder = _folderOf(target);
    const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = _writeAll(fd, text);
    if (ok && hadFile)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}
