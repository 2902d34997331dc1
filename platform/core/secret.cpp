/*
 * Seals text into an AES-256-GCM blob and opens it again. Both directions get the key through
 * LoadKey, which reads the key file afresh on every call; only sealing may create it. CreateKey
 * puts a finished key file in place but hands no key back, so LoadKey reads again to learn which
 * key won. Nothing is cached between calls, which makes the key file the only shared state.
 */
#include "secret.h"

#include "registry.h"
#include "registry_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr BYTE kMagic[4] = {'Q', 'L', 'S', 1};
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Bytes a blob has beyond its text: 4 + 12 + 16 = 32, so a 5-byte text gives a 37-byte blob.
constexpr std::size_t kOverhead = sizeof kMagic + kNonceSize + kTagSize;
constexpr const char* kKeyFileName = "/secret.key";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports whether the close succeeded.
    bool Close() {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again after it has been reused for another file.
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Wiped when it goes out of scope.
struct Key {
    unsigned char bytes[kKeySize] = {};
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

enum class KeyState { kOk, kMissing, kBad };

bool ReadFully(int fd, unsigned char* buf, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, which is a failure here because the caller needs
        // exactly size bytes.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool WriteFully(int fd, const unsigned char* buf, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// A key file that others could read, or that is not ours, is not used.
KeyState ReadKey(const std::string& path, Key* key) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only an absent file counts as missing and may lead to a new key. Other errors, such as a
    // symbolic link refused by O_NOFOLLOW, make LoadKey stop.
    if (fd.Get() < 0) return errno == ENOENT ? KeyState::kMissing : KeyState::kBad;
    struct stat st {};
    // The checks go through the open descriptor, not the path, so they hold for the very file that
    // is read below. The mask 077 lets mode 0600 pass and stops 0640.
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size != off_t(kKeySize))
        return KeyState::kBad;
    return ReadFully(fd.Get(), key->bytes, kKeySize) ? KeyState::kOk : KeyState::kBad;
}

// Writes a new key under a temporary name and links it into place only when
// complete, so a reader never sees a partial key and of two racing processes
// one key wins and both use it.
void CreateKey(const std::string& folder, const std::string& path) {
    Key key;
    if (RAND_bytes(key.bytes, int(kKeySize)) != 1) return;
    std::string tmp = folder + "/secret.key.XXXXXX";
    Fd fd(mkostemp(tmp.data(), O_CLOEXEC)); // mode 0600, created exclusively
    if (fd.Get() < 0) return;
    // The contents reach the disk before the final name exists, so a crash cannot leave that name
    // on a half-written key.
    bool ok = fchmod(fd.Get(), 0600) == 0 && WriteFully(fd.Get(), key.bytes, kKeySize) &&
              fsync(fd.Get()) == 0;
    // Close() comes first in the expression so that it runs even when ok is already false.
    ok = fd.Close() && ok;
    // EEXIST is no failure: another process has put its key there, and LoadKey picks it up on its
    // next read.
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        // File systems without hard links: a rename that never replaces.
        if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0 &&
            errno != EEXIST)
            ok = false;
    }
    ::unlink(tmp.c_str());
    if (ok) {
        // Syncing the folder makes the new name itself durable. This is best effort, and the
        // result is ignored.
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0) fsync(dir.Get());
    }
}

bool LoadKey(bool create, Key* key) {
    std::string folder;
    if (create) {
        if (!qlm::detail::EnsureRegistryFolder(1, &folder)) return false;
    } else {
        folder = qlm::RegistryFolder(1);
        if (folder.empty()) return false;
    }
    const std::string path = folder + kKeyFileName;
    // The usual first use takes both rounds: the first read finds no file and makes one, the
    // second reads whichever key is in place. If creation fails twice, the loop ends and the
    // result is false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (ReadKey(path, key)) {
        case KeyState::kOk:
            return true;
        case KeyState::kBad:
            return false;
        case KeyState::kMissing:
            if (!create) return false;
            CreateKey(folder, path);
            break;
        }
    }
    return false;
}

} // namespace

namespace qlm {

std::vector<BYTE> ProtectSecret(const std::string& clear) {
    // OpenSSL takes lengths as int. This limit also keeps the whole blob within the INT_MAX that
    // UnprotectSecret accepts.
    if (clear.size() > std::size_t(INT_MAX) - kOverhead) return {};
    Key key;
    if (!LoadKey(true, &key)) return {};
    std::vector<BYTE> blob(kOverhead + clear.size());
    std::memcpy(blob.data(), kMagic, sizeof kMagic);
    BYTE* nonce = blob.data() + sizeof kMagic;
    BYTE* body = nonce + kNonceSize;
    // For a 5-byte text the nonce starts at 4, the body at 16 and the tag at 21.
    BYTE* tag = body + clear.size();
    // Each blob needs a fresh nonce, since GCM loses its protection when one repeats under the
    // same key.
    if (RAND_bytes(nonce, int(kNonceSize)) != 1) return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The nonce length has to be set before the nonce is given, hence two init calls. The update
    // without an output buffer feeds in the magic as additional data: the tag covers it, but it is
    // not encrypted.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, kMagic, int(sizeof kMagic)) != 1)
        return {};
    if (!clear.empty() &&
        EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const BYTE*>(clear.data()),
                          int(clear.size())) != 1)
        return {};
    // The tag can be fetched only after the final call, which adds no cipher text in GCM.
    if (EVP_EncryptFinal_ex(ctx.get(), body + clear.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) != 1)
        return {};
    return blob;
}

std::optional<std::string> UnprotectSecret(const std::vector<BYTE>& blob) {
    // The lower bound keeps the comparison inside the blob and bodySize from wrapping below zero.
    if (blob.size() < kOverhead || blob.size() > std::size_t(INT_MAX) ||
        std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    Key key;
    if (!LoadKey(false, &key)) return std::nullopt;
    const BYTE* nonce = blob.data() + sizeof kMagic;
    const BYTE* body = nonce + kNonceSize;
    const std::size_t bodySize = blob.size() - kOverhead;
    // The tag is given to OpenSSL through a non-const pointer.
    BYTE tag[kTagSize];
    std::memcpy(tag, body + bodySize, kTagSize);
    // The extra byte keeps the buffer non-empty for an empty text.
    std::vector<BYTE> clear(bodySize + 1);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) ==
                  1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, kMagic, int(sizeof kMagic)) == 1;
    if (ok && bodySize)
        ok = EVP_DecryptUpdate(ctx.get(), clear.data(), &len, body, int(bodySize)) == 1;
    // The final call compares the tag, so it must be set first. Until that succeeds the decrypted
    // bytes are unverified, and no result is made from them.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), clear.data() + bodySize, &len) == 1;
    std::optional<std::string> result;
    if (ok) result.emplace(reinterpret_cast<const char*>(clear.data()), bodySize);
    // Wiped on failure too; the returned string is a separate copy that belongs to the caller.
    OPENSSL_cleanse(clear.data(), clear.size());
    return result;
}

} // namespace qlm
