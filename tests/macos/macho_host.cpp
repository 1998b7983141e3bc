// A Linux program that runs a macOS library of ours as macOS's loader would:
// it checks the arm64 code signature page by page (as the kernel does when it
// maps a page), maps the segments, applies the rebases and binds of
// LC_DYLD_INFO_ONLY (the lazy ones at once), binds each import from libSystem
// to a function of its own of the same name and meaning, runs the
// initialisers, finds the one export in the export trie and calls it through
// the hand-made JNIEnv (library_host.h). Built with zig for Linux on the
// library's own architecture, statically, so it runs natively or under qemu:
//   macho_host LIBRARY                the shipped library
//   macho_host --variants LIBRARY     the test library of the filter's variants
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library_host.h"
#include "sha256.h"

namespace {

using libraryhost::check;

// Ends the host, for a file it cannot run at all.
[[noreturn]] void refuse(const std::string& why) {
    std::printf("FAILED: %s\n", why.c_str());
    std::exit(1);
}

#if defined(__x86_64__)
constexpr std::uint32_t kCpuType = 0x01000007;
#elif defined(__aarch64__)
constexpr std::uint32_t kCpuType = 0x0100000C;
#endif

constexpr std::uint32_t kLoadDylibCommands[] = {0xC, 0x80000018, 0x8000001F, 0x20, 0x80000023};

// What libSystem gives the library, with macOS's meaning over Linux's calls.
// errno: macOS numbers it differently from Linux but for the few below.
thread_local int macosErrno = 0;
int* macosError() { return &macosErrno; }
int toMacosErrno(int value) {
    switch (value) {
        case EAGAIN: return 35;
        default: return value;  // EINTR, EBADF, EFAULT, EINVAL, EPIPE: the same numbers
    }
}
long macosWrite(int fd, const void* buffer, std::size_t size) {
    const ssize_t n = ::write(fd, buffer, size);
    if (n < 0) macosErrno = toMacosErrno(errno);
    return n;
}
[[noreturn]] void stackSmashed() { refuse("the library's stack protector fired (___stack_chk_fail)"); }
[[noreturn]] void stubBinderCalled() { refuse("a lazy stub was called before its bind (dyld_stub_binder)"); }
long stackGuard = 0x2F8DA6C1B93E4E75;
void bzeroShim(void* p, std::size_t n) { std::memset(p, 0, n); }

const std::map<std::string, void*>& libSystem() {
    static const std::map<std::string, void*> known{
        {"_write", reinterpret_cast<void*>(&macosWrite)},
        {"___error", reinterpret_cast<void*>(&macosError)},
        {"_malloc", reinterpret_cast<void*>(&::malloc)},
        {"_free", reinterpret_cast<void*>(&::free)},
        {"_memcpy", reinterpret_cast<void*>(&::memcpy)},
        {"_memmove", reinterpret_cast<void*>(&::memmove)},
        {"_memset", reinterpret_cast<void*>(&::memset)},
        {"_bzero", reinterpret_cast<void*>(&bzeroShim)},
        {"___bzero", reinterpret_cast<void*>(&bzeroShim)},
        {"___stack_chk_fail", reinterpret_cast<void*>(&stackSmashed)},
        {"___stack_chk_guard", &stackGuard},
        {"dyld_stub_binder", reinterpret_cast<void*>(&stubBinderCalled)},
    };
    return known;
}

struct Segment {
    std::string name;
    std::uint64_t address, size, fileOffset, fileSize;
    std::uint32_t protection;
};

class Image {
public:
    explicit Image(const char* path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) refuse(std::string("cannot read ") + path);
        file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (file_.size() < 32 || u32(0) != 0xFEEDFACF) refuse("not a 64-bit Mach-O file");
        if (u32(4) != kCpuType) refuse("built for CPU type " + std::to_string(u32(4)) + ", not this host's");
        if (u32(12) != 6) refuse("not MH_DYLIB");
        readCommands();
    }

    // The kernel's check: each page up to the code limit against its hash.
    void checkSignature(bool required) const {
        if (signatureOffset_ == 0) {
            if (required) refuse("no code signature, which arm64 macOS requires");
            return;
        }
        auto be32 = [this](std::size_t at) {
            return std::uint32_t{byte(at)} << 24 | std::uint32_t{byte(at + 1)} << 16 | std::uint32_t{byte(at + 2)} << 8 | byte(at + 3);
        };
        const std::size_t blob = signatureOffset_;
        if (be32(blob) != 0xFADE0CC0) refuse("no embedded signature");
        std::size_t directory = 0;
        for (std::uint32_t i = 0, n = be32(blob + 8); i < n; ++i) {
            if (be32(blob + 12 + 8 * i) == 0) directory = blob + be32(blob + 16 + 8 * i);
        }
        if (directory == 0 || be32(directory) != 0xFADE0C02) refuse("no CodeDirectory in the signature");
        const std::uint32_t hashes = be32(directory + 16), slots = be32(directory + 28), limit = be32(directory + 32);
        const unsigned hashSize = byte(directory + 36), hashType = byte(directory + 37);
        const std::size_t page = std::size_t{1} << byte(directory + 39);
        if (hashType != 2 || hashSize != 32) refuse("the signature's hashes are not SHA-256");
        if (limit != signatureOffset_) refuse("the signature's code limit is not where the signature starts");
        for (std::uint32_t i = 0; i < slots; ++i) {
            const std::size_t start = i * page, end = std::min<std::size_t>(limit, start + page);
            const auto digest = sha256::of(file_.data() + start, end - start);
            if (std::memcmp(digest.data(), file_.data() + directory + hashes + 32 * i, 32) != 0) {
                refuse("page " + std::to_string(i) + " (bytes " + std::to_string(start) + "-" + std::to_string(end) +
                       ") does not match its hash in the code signature");
            }
        }
        if (std::size_t{slots} * page < limit) refuse("the signature covers fewer pages than its code limit");
    }

    void map() {
        std::uint64_t top = 0;
        for (const Segment& s : segments_) top = std::max(top, s.address + s.size);
        void* base = mmap(nullptr, top, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) refuse("cannot map " + std::to_string(top) + " bytes");
        base_ = static_cast<std::uint8_t*>(base);
        for (const Segment& s : segments_) {
            if (s.fileSize > 0) std::memcpy(base_ + s.address, file_.data() + s.fileOffset, s.fileSize);
        }
        rebase();
        bind(bindOffset_, bindSize_, false);
        bind(lazyOffset_, lazySize_, true);
        if (weakSize_ != 0) refuse("weak binds, which a library of ours never needs");
        for (const Segment& s : segments_) {
            if (s.size == 0 || s.name == "__LINKEDIT") continue;
            int protection = (s.protection & 1 ? PROT_READ : 0) | (s.protection & 2 ? PROT_WRITE : 0) |
                             (s.protection & 4 ? PROT_EXEC : 0);
            if (mprotect(base_ + s.address, s.size, protection) != 0) refuse("cannot protect " + s.name);
        }
        for (std::uint64_t initialiser : initialisers_) {
            reinterpret_cast<void (*)()>(*reinterpret_cast<std::uint64_t*>(base_ + initialiser))();
        }
    }

    const std::vector<std::string>& loads() const { return loads_; }
    const std::map<std::string, std::uint64_t>& exports() const { return exports_; }
    const std::set<std::string>& imports() const { return imports_; }
    void* address(const std::string& name) const {
        auto it = exports_.find(name);
        return it == exports_.end() ? nullptr : base_ + it->second;
    }

private:
    std::uint8_t byte(std::size_t at) const {
        if (at >= file_.size()) refuse("a field past the end of the file");
        return static_cast<std::uint8_t>(file_[at]);
    }
    std::uint32_t u32(std::size_t at) const {
        return byte(at) | std::uint32_t{byte(at + 1)} << 8 | std::uint32_t{byte(at + 2)} << 16 | std::uint32_t{byte(at + 3)} << 24;
    }
    std::uint64_t u64(std::size_t at) const { return u32(at) | std::uint64_t{u32(at + 4)} << 32; }
    std::string text(std::size_t at, std::size_t limit) const {
        std::string s;
        while (s.size() < limit && byte(at + s.size()) != 0) s += static_cast<char>(byte(at + s.size()));
        return s;
    }

    void readCommands() {
        std::size_t at = 32;
        bool dyldInfo = false;
        for (std::uint32_t i = 0, n = u32(16); i < n; ++i) {
            const std::uint32_t cmd = u32(at), size = u32(at + 4);
            if (cmd == 0x19) {  // LC_SEGMENT_64
                segments_.push_back({text(at + 8, 16), u64(at + 24), u64(at + 32), u64(at + 40), u64(at + 48), u32(at + 60)});
                for (std::uint32_t k = 0, sections = u32(at + 64); k < sections; ++k) {
                    const std::size_t section = at + 72 + 80 * k;
                    // S_MOD_INIT_FUNC_POINTERS: the initialisers, in order.
                    if ((u32(section + 64) & 0xFF) == 0x9) {
                        for (std::uint64_t p = 0; p < u64(section + 40); p += 8) initialisers_.push_back(u64(section + 32) + p);
                    } else if ((u32(section + 64) & 0xFF) == 0x16) {
                        refuse("initialiser offsets (S_INIT_FUNC_OFFSETS), which this host does not run");
                    }
                }
            } else if (cmd == 0x80000022) {  // LC_DYLD_INFO_ONLY
                dyldInfo = true;
                rebaseOffset_ = u32(at + 8), rebaseSize_ = u32(at + 12);
                bindOffset_ = u32(at + 16), bindSize_ = u32(at + 20);
                weakSize_ = u32(at + 28);
                lazyOffset_ = u32(at + 32), lazySize_ = u32(at + 36);
                readExports(u32(at + 40), u32(at + 44));
            } else if (cmd == 0x80000034) {
                refuse("chained fixups (LC_DYLD_CHAINED_FIXUPS), which this host does not apply");
            } else if (cmd == 0x1D) {  // LC_CODE_SIGNATURE
                signatureOffset_ = u32(at + 8);
            } else {
                for (std::uint32_t load : kLoadDylibCommands) {
                    if (cmd == load) loads_.push_back(text(at + u32(at + 8), size));
                }
            }
            at += size;
        }
        if (!dyldInfo) refuse("no LC_DYLD_INFO_ONLY");
    }

    std::uint64_t uleb(std::size_t& at) const {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = byte(at++);
            value |= std::uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) return value;
        }
    }
    std::int64_t sleb(std::size_t& at) const {
        std::int64_t value = 0;
        unsigned shift = 0;
        std::uint8_t b;
        do {
            b = byte(at++);
            value |= static_cast<std::int64_t>(std::uint64_t{b & 0x7Fu} << shift);
            shift += 7;
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40)) value |= -(std::int64_t{1} << shift);
        return value;
    }

    std::uint64_t* slot(std::uint64_t segment, std::uint64_t offset) const {
        if (segment >= segments_.size() || offset + 8 > segments_[segment].size) refuse("a fixup outside its segment");
        return reinterpret_cast<std::uint64_t*>(base_ + segments_[segment].address + offset);
    }

    // The rebase opcodes: every pointer the file holds moves with the image,
    // whose preferred address is 0.
    void rebase() {
        std::size_t at = rebaseOffset_;
        const std::size_t end = rebaseOffset_ + rebaseSize_;
        std::uint64_t segment = 0, offset = 0;
        const auto slide = reinterpret_cast<std::uint64_t>(base_);
        while (at < end) {
            const std::uint8_t b = byte(at++);
            const unsigned op = b & 0xF0u, imm = b & 0x0Fu;
            std::uint64_t count = 0, skip = 0;
            switch (op) {
                case 0x00: return;
                case 0x10: if (imm != 1) refuse("a rebase of type " + std::to_string(imm)); continue;
                case 0x20: segment = imm; offset = uleb(at); continue;
                case 0x30: offset += uleb(at); continue;
                case 0x40: offset += imm * 8u; continue;
                case 0x50: count = imm; break;
                case 0x60: count = uleb(at); break;
                case 0x70: count = 1; skip = uleb(at); break;
                case 0x80: count = uleb(at); skip = uleb(at); break;
                default: refuse("rebase opcode " + std::to_string(op));
            }
            for (std::uint64_t k = 0; k < count; ++k) {
                *slot(segment, offset) += slide;
                offset += 8 + skip;
            }
        }
    }

    // The bind opcodes: each import, from the library of its ordinal, by name.
    void bind(std::size_t start, std::size_t size, bool lazy) {
        std::size_t at = start;
        const std::size_t end = start + size;
        std::uint64_t segment = 0, offset = 0, ordinal = 0;
        std::int64_t addend = 0;
        std::string symbol;
        while (at < end) {
            const std::uint8_t b = byte(at++);
            const unsigned op = b & 0xF0u, imm = b & 0x0Fu;
            std::uint64_t count = 0, skip = 0;
            switch (op) {
                case 0x00: if (lazy) continue; return;  // lazy entries each end with DONE
                case 0x10: ordinal = imm; continue;
                case 0x20: ordinal = uleb(at); continue;
                case 0x30: refuse("a bind to a special dylib ordinal");
                case 0x40: symbol = text(at, 4096); at += symbol.size() + 1; continue;
                case 0x50: if (imm != 1) refuse("a bind of type " + std::to_string(imm)); continue;
                case 0x60: addend = sleb(at); continue;
                case 0x70: segment = imm; offset = uleb(at); continue;
                case 0x80: offset += uleb(at); continue;
                case 0x90: count = 1; break;
                case 0xA0: count = 1; skip = uleb(at); break;
                case 0xB0: count = 1; skip = imm * 8u; break;
                case 0xC0: count = uleb(at); skip = uleb(at); break;
                default: refuse("bind opcode " + std::to_string(op));
            }
            if (ordinal == 0 || ordinal > loads_.size()) refuse(symbol + " bound to library ordinal " + std::to_string(ordinal));
            const std::string& from = loads_[ordinal - 1];
            if (from != "/usr/lib/libSystem.B.dylib") refuse("imports " + symbol + " from " + from + ", not libSystem");
            imports_.insert(symbol);
            auto known = libSystem().find(symbol);
            if (known == libSystem().end()) refuse("imports " + symbol + " from libSystem, which this host does not know");
            for (std::uint64_t k = 0; k < count; ++k) {
                *slot(segment, offset) = reinterpret_cast<std::uint64_t>(known->second) + static_cast<std::uint64_t>(addend);
                offset += 8 + skip;
            }
        }
    }

    // The export trie: each terminal node's flags and offset from the image.
    void readExports(std::size_t start, std::size_t size) {
        walk(start, start, start + size, "", 0);
    }
    void walk(std::size_t start, std::size_t node, std::size_t end, const std::string& prefix, int depth) {
        if (node >= end || depth > 128) refuse("a broken export trie");
        std::size_t at = node;
        const std::uint64_t terminal = uleb(at);
        const std::size_t children = at + terminal;
        if (terminal != 0) {
            const std::uint64_t flags = uleb(at);
            if (flags & ~std::uint64_t{0x3}) refuse(prefix + " is exported with flags " + std::to_string(flags));
            exports_[prefix] = uleb(at);
        }
        at = children;
        for (unsigned k = 0, n = byte(at++); k < n; ++k) {
            const std::string edge = text(at, 4096);
            at += edge.size() + 1;
            walk(start, start + uleb(at), end, prefix + edge, depth + 1);
        }
    }

    std::vector<char> file_;
    std::vector<Segment> segments_;
    std::vector<std::string> loads_;
    std::vector<std::uint64_t> initialisers_;
    std::map<std::string, std::uint64_t> exports_;
    std::set<std::string> imports_;
    std::size_t rebaseOffset_ = 0, rebaseSize_ = 0, bindOffset_ = 0, bindSize_ = 0, lazyOffset_ = 0, lazySize_ = 0,
                weakSize_ = 0, signatureOffset_ = 0;
    std::uint8_t* base_ = nullptr;
};

std::string joined(const std::set<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The variant test library's one export: the variant at index, false past the
// last. Its filters run in the library, with its own CPU check.
using Filter = void (*)(const std::int8_t*, std::int32_t, std::int8_t*);
using VariantAt = bool (*)(int, const char**, bool*, Filter*);

int runVariants(const Image& image) {
    auto at = reinterpret_cast<VariantAt>(image.address("_quendralasvimotek_test_variant"));
    if (at == nullptr) refuse("no _quendralasvimotek_test_variant in the variant library");
    const std::vector<libraryhost::Samples> runs = reference::hostRuns();
    const char* name = nullptr;
    bool available = false;
    Filter filter = nullptr;
    std::string ran, skipped;
    for (int i = 0; at(i, &name, &available, &filter); ++i) {
        if (!available) {
            skipped += std::string(skipped.empty() ? "" : ", ") + name;
            continue;
        }
        for (const libraryhost::Samples& input : runs) {
            std::vector<jbyte> output(input.size() + 64, 0x5A);
            filter(input.data(), static_cast<std::int32_t>(input.size()), output.data());
            check(std::vector<jbyte>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(input.size())) ==
                      reference::filter(input), std::string(name) + ": wrong samples for a run of " + std::to_string(input.size()));
            check(output[input.size()] == 0x5A, std::string(name) + ": wrote past the end of a run of " + std::to_string(input.size()));
        }
        ran += std::string(ran.empty() ? "" : ", ") + name;
    }
    std::printf("Mach-O host: variants run: %s; not on this CPU: %s; %d failures\n", ran.c_str(),
                skipped.empty() ? "none" : skipped.c_str(), libraryhost::failures);
    return libraryhost::failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool variants = argc == 3 && std::strcmp(argv[1], "--variants") == 0;
    if (argc != 2 && !variants) {
        std::printf("usage: %s [--variants] LIBRARY\n", argv[0]);
        return 2;
    }
    Image image(argv[argc - 1]);
    image.checkSignature(kCpuType == 0x0100000C);
    if (image.loads() != std::vector<std::string>{"/usr/lib/libSystem.B.dylib"}) {
        std::string all;
        for (const std::string& l : image.loads()) all += " " + l;
        refuse("loads" + all + ", not libSystem alone");
    }
    image.map();
    if (variants) return runVariants(image);

    std::set<std::string> exported;
    for (const auto& e : image.exports()) exported.insert(e.first);
    // Besides the JNI function, the two the linker always defines.
    check(exported == std::set<std::string>{"_Java_Pelsamorvique_filterImage", "__mh_dylib_header", "___dso_handle"},
          "exports " + joined(exported) + ", not the JNI function alone");
    auto entry = reinterpret_cast<libraryhost::Export>(image.address("_Java_Pelsamorvique_filterImage"));
    if (entry == nullptr) refuse("no _Java_Pelsamorvique_filterImage exported");
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || dup2(pair[0], STDERR_FILENO) < 0) {
        refuse(std::string("no socket pair for standard error: ") + std::strerror(errno));
    }
    libraryhost::Host host{entry, pair[1]};
    libraryhost::checkResults(host);
    libraryhost::checkFailures(host);
    std::printf("Mach-O host: %s, imports %s, %d calls, %d failures\n", argv[1], joined(image.imports()).c_str(),
                host.calls, libraryhost::failures);
    return libraryhost::failures == 0 ? 0 : 1;
}
