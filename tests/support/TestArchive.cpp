#include "TestArchive.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>

namespace ondrel::test {

namespace {

la_ssize_t AppendTo(archive*, void* client, const void* buffer, size_t length)
{
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// LHA's check of a member's data: CRC-16 with the reflected polynomial 0xA001, starting at 0.
std::uint16_t Crc16(const std::string& data)
{
    std::uint16_t crc = 0;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// RAR's: the CRC-32 of zip and PNG.
std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A RAR block: its header's CRC (the low half of the CRC-32 of the rest of the header), then that rest.
std::string RarBlock(const std::string& afterCrc)
{
    std::string block;
    PutLittleEndian(block, Crc32(afterCrc) & 0xFFFF, 2);
    return block + afterCrc;
}

// RAR 5's variable-length integer: seven bits a byte, lowest first, the top bit set on all but the last.
std::string Vint(std::uint64_t value)
{
    std::string out;
    do {
        const auto low = static_cast<char>(value & 0x7F);
        value >>= 7;
        out += value != 0 ? static_cast<char>(low | 0x80) : low;
    } while (value != 0);
    return out;
}

// A RAR 5 header: the CRC-32 of the header's size and all after it, the size, then the fields.
std::string Rar5Header(const std::string& fields)
{
    const std::string sized = Vint(fields.size()) + fields;
    std::string header;
    PutLittleEndian(header, Crc32(sized), 4);
    return header + sized;
}

// 1 January 2000, midnight, in MS-DOS's packed date and time.
constexpr std::uint32_t kDosTime = ((2000 - 1980) << 25) | (1 << 21) | (1 << 16);

} // namespace

std::string WriteLha(const std::vector<Member>& members)
{
    std::string out;
    for (const Member& m : members) {
        // From the method to the name's end: 20 fixed bytes, the name, the data's CRC-16.
        std::string header = "-lh0-";
        PutLittleEndian(header, static_cast<std::uint32_t>(m.Data.size()), 4); // stored size
        PutLittleEndian(header, static_cast<std::uint32_t>(m.Data.size()), 4); // original size
        PutLittleEndian(header, kDosTime, 4);
        header += '\x20'; // attribute: an archived file
        header += '\0'; // header level
        header += static_cast<char>(m.Path.size());
        header += m.Path;
        PutLittleEndian(header, Crc16(m.Data), 2);
        unsigned sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        out += static_cast<char>(header.size());
        out += static_cast<char>(sum & 0xFF);
        out += header + m.Data;
    }
    return out + '\0'; // a header of size 0 ends the archive
}

std::string WriteRar(const std::vector<Member>& members)
{
    std::string out("Rar!\x1A\x07\x00", 7);
    // The archive header: type 0x73, no flags, 13 bytes, 6 reserved.
    out += RarBlock(std::string("\x73\x00\x00\x0D\x00", 5) + std::string(6, '\0'));
    for (const Member& m : members) {
        std::string header("\x74\x00\x80", 3); // a file, its data following the header
        PutLittleEndian(header, static_cast<std::uint32_t>(32 + m.Path.size()), 2);
        PutLittleEndian(header, static_cast<std::uint32_t>(m.Data.size()), 4); // packed size
        PutLittleEndian(header, static_cast<std::uint32_t>(m.Data.size()), 4); // unpacked size
        header += '\x03'; // made on Unix
        PutLittleEndian(header, Crc32(m.Data), 4);
        PutLittleEndian(header, kDosTime, 4);
        header += '\x14'; // needs version 2.0 to extract
        header += '\x30'; // stored
        PutLittleEndian(header, static_cast<std::uint32_t>(m.Path.size()), 2);
        PutLittleEndian(header, 0100644u, 4); // mode
        header += m.Path;
        out += RarBlock(header) + m.Data;
    }
    // The end of the archive: type 0x7B, flags 0x4000, 7 bytes.
    return out + RarBlock(std::string("\x7B\x00\x40\x07\x00", 5));
}

std::string Write(
    const std::string& format, const std::string& filter, const std::vector<Member>& members, const char* options)
{
    archive* a = archive_write_new();
    if (format == "zip")
        archive_write_set_format_zip(a);
    else if (format == "tar")
        archive_write_set_format_pax_restricted(a);
    else if (format == "raw")
        archive_write_set_format_raw(a);
    else // libarchive's own names: "7zip", "newc", "ar", "iso9660", "warc" ...
        EXPECT_EQ(archive_write_set_format_by_name(a, format.c_str()), ARCHIVE_OK) << archive_error_string(a);
    if (filter == "gzip")
        archive_write_add_filter_gzip(a);
    else if (filter == "bzip2")
        archive_write_add_filter_bzip2(a);
    else if (filter == "xz")
        archive_write_add_filter_xz(a);
    else if (filter == "zstd")
        archive_write_add_filter_zstd(a);
    if (options != nullptr) {
        EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK) << archive_error_string(a);
        archive_write_set_passphrase(a, "secret");
    }
    archive_write_set_bytes_in_last_block(a, 1);
    std::string out;
    EXPECT_EQ(archive_write_open2(a, &out, nullptr, &AppendTo, nullptr, nullptr), ARCHIVE_OK)
        << archive_error_string(a);
    for (const Member& m : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.Path.c_str());
        const bool folder = !m.Path.empty() && m.Path.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(m.Data.size()));
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (!folder && !m.Data.empty()) {
            EXPECT_EQ(archive_write_data(a, m.Data.data(), m.Data.size()), static_cast<la_ssize_t>(m.Data.size()));
        }
        archive_entry_free(entry);
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    return out;
}

std::string Compress(const std::string& filter, const std::string& data)
{
    return Write("raw", filter, { { "data", data } });
}

std::string WriteRar5(const std::vector<Member>& members)
{
    std::string out("Rar!\x1A\x07\x01\x00", 8);
    out += Rar5Header(Vint(1) + Vint(0) + Vint(0)); // the main header: no flags, no archive flags
    for (const Member& m : members) {
        std::string fields = Vint(2) + Vint(0x0002) + Vint(m.Data.size()); // a file, with a data area
        fields += Vint(0x0004); // the data's CRC-32 follows
        fields += Vint(m.Data.size());
        fields += Vint(0100644); // mode
        PutLittleEndian(fields, Crc32(m.Data), 4);
        fields += Vint(0); // compression: version 0, stored
        fields += Vint(1); // made on Unix
        fields += Vint(m.Path.size()) + m.Path;
        out += Rar5Header(fields) + m.Data;
    }
    return out + Rar5Header(Vint(5) + Vint(0) + Vint(0)); // the end of the archive
}

} // namespace ondrel::test
