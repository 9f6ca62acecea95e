#include "TestArchive.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

namespace ondrel::test {

namespace {

la_ssize_t AppendTo(archive*, void* client, const void* buffer, size_t length)
{
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

} // namespace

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

} // namespace ondrel::test
