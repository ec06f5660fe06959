// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/StoreCodec.h"

#include "platform/ContentHash.h"
#include "platform/NativePath.h"

#include <cstring>

namespace StoreCodec {
namespace {

// The header is the magic, version, a reserved word, the payload length and a checksum of the
// payload, 32 bytes in all.
constexpr std::string_view kMagic = "QRNSTORE";
constexpr std::uint32_t kVersion = 1;
// magic, version, reserved, payload bytes, checksum
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + 8 + 8;
// A record: path length, then the fixed fields, then the path and a failure.
constexpr std::size_t kFixedBytes = 4 + 5 * 8 + 8 + 8 + 4 + 1 + 8 + 8;
// The ok byte may only be 0 or this value; decodeOne() refuses any other bit.
constexpr std::uint8_t kOk = 1;
// Upper bounds on the path and failure-reason lengths a record may declare, checked before any
// bytes are taken.
constexpr std::uint32_t kMostPathBytes = 1u << 16;
constexpr std::uint32_t kMostReasonBytes = 1u << 16;

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    // Writes integers little-endian, low byte first, whatever the host's order. A uint16_t 0x0102
    // becomes the bytes 02 01.
    template <typename T> void put(T value) {
        static_assert(std::is_integral_v<T>);
        auto v = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out_.push_back(static_cast<char>(v & 0xFF));
            v = static_cast<decltype(v)>(v >> 8);
        }
    }
    void bytes(std::string_view b) { out_.append(b); }

private:
    std::string& out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    // Reverses put(): it reads the bytes from last to first, so 02 01 gives 0x0102 again. It fails
    // without consuming anything when too few bytes remain.
    template <typename T> bool get(T& value) {
        static_assert(std::is_integral_v<T>);
        if (in_.size() < sizeof(T))
            return false;
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            v = static_cast<decltype(v)>((v << 8) | static_cast<unsigned char>(in_[i]));
        value = static_cast<T>(v);
        in_.remove_prefix(sizeof(T));
        return true;
    }
    bool bytes(std::size_t n, std::string_view& out) {
        if (in_.size() < n)
            return false;
        out = in_.substr(0, n);
        in_.remove_prefix(n);
        return true;
    }
    bool empty() const { return in_.empty(); }

private:
    std::string_view in_;
};

// Record layout: path length, the fixed fields in this order, the path bytes, then only for a
// failed file the reason's length, the reason as UTF-8, and its line and column. encodedSize() and
// kFixedBytes follow the same order.
void encodeOne(Writer& w, const StoredVerdict& stored) {
    const QByteArray path = NativePath::toBytes(stored.path);
    const FileVerdict& v = stored.verdict;
    w.put(static_cast<std::uint32_t>(path.size()));
    w.put(v.stamp.device);
    w.put(v.stamp.inode);
    w.put(v.stamp.size);
    w.put(v.stamp.modifiedNs);
    w.put(v.stamp.changedNs);
    w.put(v.hash);
    w.put(v.hashedBytes);
    w.put(v.facts);
    w.put(static_cast<std::uint8_t>(v.ok ? kOk : 0));
    w.put(v.usedAt);
    w.put(v.recordedNs);
    w.bytes(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
    if (!v.ok) {
        const QByteArray reason = v.failure.reason.toUtf8();
        w.put(static_cast<std::uint32_t>(reason.size()));
        w.bytes(std::string_view(reason.constData(), static_cast<std::size_t>(reason.size())));
        w.put(v.failure.line);
        w.put(v.failure.column);
    }
}

bool decodeOne(Reader& r, StoredVerdict& stored) {
    FileVerdict& v = stored.verdict;
    std::uint32_t pathBytes = 0;
    std::uint8_t ok = 0;
    // Stops at the first field that runs past the end. An empty path or one over the bound refuses
    // the whole record.
    if (!r.get(pathBytes) || pathBytes == 0 || pathBytes > kMostPathBytes || !r.get(v.stamp.device) ||
        !r.get(v.stamp.inode) || !r.get(v.stamp.size) || !r.get(v.stamp.modifiedNs) ||
        !r.get(v.stamp.changedNs) || !r.get(v.hash) || !r.get(v.hashedBytes) || !r.get(v.facts) ||
        !r.get(ok) || !r.get(v.usedAt) || !r.get(v.recordedNs))
        return false;
    // Rejects a negative size, or more hashed bytes than the file has.
    if ((ok & ~kOk) != 0 || v.stamp.size < 0 || v.hashedBytes > static_cast<std::uint64_t>(v.stamp.size))
        return false;
    std::string_view path;
    if (!r.bytes(pathBytes, path))
        return false;
    stored.path = NativePath::fromBytes(QByteArrayView(path.data(), static_cast<qsizetype>(path.size())));
    // The store keeps no such flag; every decoded stamp is marked a regular file.
    v.stamp.regularFile = true;
    v.ok = ok == kOk;
    if (!v.ok) {
        std::uint32_t reasonBytes = 0;
        std::string_view reason;
        if (!r.get(reasonBytes) || reasonBytes > kMostReasonBytes || !r.bytes(reasonBytes, reason) ||
            !r.get(v.failure.line) || !r.get(v.failure.column))
            return false;
        v.failure.reason = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));
    }
    return true;
}

} // namespace

// Adds 4 + reason length + 16 for the failure part, which is written only when the verdict is not
// ok.
std::size_t encodedSize(const StoredVerdict& stored) {
    std::size_t bytes = kFixedBytes + NativePath::toBytes(stored.path).size();
    if (!stored.verdict.ok)
        bytes += 4 + static_cast<std::size_t>(stored.verdict.failure.reason.toUtf8().size()) + 16;
    return bytes;
}

std::string encode(const std::vector<StoredVerdict>& verdicts) {
    std::string payload;
    Writer w(payload);
    // The record count leads the payload, so the checksum covers it too.
    w.put(static_cast<std::uint64_t>(verdicts.size()));
    for (const StoredVerdict& stored : verdicts)
        encodeOne(w, stored);
    std::string out;
    out.reserve(kHeaderBytes + payload.size());
    Writer h(out);
    h.bytes(kMagic);
    h.put(kVersion);
    h.put(std::uint32_t{0});
    h.put(static_cast<std::uint64_t>(payload.size()));
    h.put(ContentHash(payload));
    out.append(payload);
    return out;
}

std::optional<std::vector<StoredVerdict>> decode(std::string_view bytes) {
    Reader h(bytes);
    std::string_view magic;
    std::uint32_t version = 0;
    std::uint32_t reserved = 0;
    std::uint64_t payloadBytes = 0;
    std::uint64_t checksum = 0;
    // The header must match exactly, and the payload length must equal what follows it. A cut or
    // padded file is refused. A file shorter than the header fails its reads before the
    // subtraction is reached.
    if (!h.bytes(kMagic.size(), magic) || magic != kMagic || !h.get(version) || version != kVersion ||
        !h.get(reserved) || !h.get(payloadBytes) || !h.get(checksum) ||
        payloadBytes != bytes.size() - kHeaderBytes)
        return std::nullopt;
    const std::string_view payload = bytes.substr(kHeaderBytes);
    if (ContentHash(payload) != checksum)
        return std::nullopt;
    Reader r(payload);
    std::uint64_t count = 0;
    // Every record takes at least kFixedBytes (81), so a declared count above payload / 81 cannot
    // be real. It is refused before the vector is allocated; a 1000-byte payload allows at most
    // 12.
    if (!r.get(count) || count > payload.size() / kFixedBytes)
        return std::nullopt;
    std::vector<StoredVerdict> out(static_cast<std::size_t>(count));
    for (StoredVerdict& stored : out)
        if (!decodeOne(r, stored))
            return std::nullopt;
    // Trailing bytes after the last record also mark the store as not one this code wrote.
    if (!r.empty())
        return std::nullopt;
    return out;
}

} // namespace StoreCodec
