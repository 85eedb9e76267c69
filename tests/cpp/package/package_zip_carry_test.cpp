// Entries carried from one archive into another as they are stored: an entry whose records
// disagree is written as its data bears them out, so its copy is the copy of its intact twin;
// one whose methods disagree with neither borne out is refused, naming it.
#include "package/zip_carry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

using test::patch_u16;
using test::patch_u32;
using test::put_u16;
using test::put_u64;
using test::ZipBuilder;
using Descriptor = test::ZipBuilderEntry::Descriptor;

constexpr std::string_view kName = "xl/workbook.xml";
const std::string kText = "<workbook>" + std::string(2000, 'w') + "</workbook>";

// Three entries; the workbook, the middle one, stored or deflated, and all written with or
// without data descriptors.
std::string archive(std::uint16_t method, Descriptor descriptor = Descriptor::None) {
    ZipBuilder b;
    b.add_stored("[Content_Types].xml", "<Types/>").descriptor = descriptor;
    auto& e = method == 0 ? b.add_stored(std::string(kName), kText)
                          : b.add_deflated(std::string(kName), kText);
    e.descriptor = descriptor;
    b.add_deflated("xl/styles.xml", std::string(300, 's')).descriptor = descriptor;
    return b.build();
}

// Where the workbook's central record and local header begin.
std::size_t central_at(const std::string& zip) {
    const std::string signature("PK\x01\x02", 4);
    return zip.find(signature, zip.find(signature) + 1);
}
std::size_t local_at(const std::string& zip) {
    return read_u32_le(zip, central_at(zip) + 42);
}

// Every entry of `zip` carried into a new archive, or the first refusal's text.
std::string copy_of(const std::string& zip) {
    const auto index = index_entries(zip);
    if (!index) return display_package_error(index.error());
    ZipArchiveWriter writer;
    for (const ZipEntry& e : index->entries) {
        auto carried = carried_entry(zip, e);
        if (!carried) return display_package_error(carried.error());
        push_zip_entry(writer, std::move(*carried));
    }
    return *finish_zip_archive(std::move(writer));
}

using Damage = std::function<void(std::string&)>;

// A 32-bit field of the workbook's central record (`central`) or local header changed.
Damage field(bool central, std::size_t offset, std::function<std::uint32_t(std::uint32_t)> f) {
    return [=](std::string& z) {
        const std::size_t at = (central ? central_at(z) : local_at(z)) + offset;
        patch_u32(z, at, f(read_u32_le(z, at)));
    };
}
Damage both(Damage a, Damage b) {
    return [=](std::string& z) {
        a(z);
        b(z);
    };
}

TEST(ZipCarry, AnEntryWhoseRecordsDisagreeIsCarriedAsItsIntactTwin) {
    const auto minus1 = [](std::uint32_t v) { return v - 1; };
    const auto plus1 = [](std::uint32_t v) { return v + 1; };
    const auto plus4 = [](std::uint32_t v) { return v + 4; };
    const auto half = [](std::uint32_t v) { return v / 2; };
    const auto one = [](std::uint32_t) { return 1u; };
    const Damage none = [](std::string&) {};
    const Damage deferred = [](std::string& z) {
        patch_u16(z, local_at(z) + 6, kFlagDataDescriptor);
        for (const std::size_t at : {14u, 18u, 22u})
            patch_u32(z, local_at(z) + at, 0);
    };
    const Damage local_stored = [](std::string& z) { patch_u16(z, local_at(z) + 8, 0); };
    const struct {
        const char* what;
        std::uint16_t method;
        Descriptor descriptor;
        Damage damage;
        // The twin's damage: both records stating it alike.
        Damage twin;
    } cases[] = {
        {"deflated", 8, Descriptor::None, none, none},
        {"stored", 0, Descriptor::None, none, none},
        {"deflated, descriptors", 8, Descriptor::Signed, none, none},
        {"central compressed size short", 8, Descriptor::None, field(true, 20, half), none},
        {"central uncompressed size short", 8, Descriptor::None, field(true, 24, minus1), none},
        // The data bears the central record out too: its size is the size the data inflates to.
        {"central uncompressed size long", 8, Descriptor::None, field(true, 24, plus1), none},
        {"central CRC-32", 8, Descriptor::None, field(true, 16, plus1), none},
        {"central method stored", 8, Descriptor::None,
         [](std::string& z) { patch_u16(z, central_at(z) + 10, 0); }, none},
        {"local compressed size", 8, Descriptor::None, field(false, 18, plus1), none},
        {"local uncompressed size", 8, Descriptor::None, field(false, 22, plus1), none},
        {"local CRC-32", 8, Descriptor::None, field(false, 14, plus1), none},
        {"local method", 8, Descriptor::None, local_stored, none},
        {"stored, central compressed size short", 0, Descriptor::None, field(true, 20, minus1),
         none},
        // Deferred to a descriptor that is not there, the header states no size; its method
        // still does.
        {"descriptor flag, no descriptor", 8, Descriptor::None, deferred, none},
        {"descriptor flag, no descriptor, local method", 8, Descriptor::None,
         both(deferred, local_stored), none},
        {"descriptor, central uncompressed size short", 8, Descriptor::Signed,
         field(true, 24, minus1), none},
        {"descriptor without signature, central compressed size short", 8, Descriptor::Unsigned,
         field(true, 20, minus1), none},
        {"stored, descriptor, central sizes short", 0, Descriptor::Unsigned,
         both(field(true, 20, minus1), field(true, 24, minus1)), none},
        // The DEFLATE stream ends before the central record's four bytes more: both readings
        // inflate to its CRC-32 and the central record's is taken, as the readers take it.
        {"central compressed size long", 8, Descriptor::None, field(true, 20, plus4),
         both(field(true, 20, plus4), field(false, 18, plus4))},
        // No reading inflates to a CRC-32 either side states: the central record's stands.
        {"sizes disagree, both CRC-32s wrong", 8, Descriptor::None,
         both(field(false, 22, plus1), both(field(true, 16, one), field(false, 14, one))),
         both(field(true, 16, one), field(false, 14, one))},
    };
    for (const auto& c : cases) {
        std::string damaged = archive(c.method, c.descriptor);
        c.damage(damaged);
        std::string twin = archive(c.method);
        c.twin(twin);
        const std::string copy = copy_of(damaged);
        EXPECT_EQ(copy, copy_of(twin)) << c.what;
        const auto index = index_entries(copy);
        ASSERT_TRUE(index) << c.what;
        const auto text = read_indexed_entry(copy, index->entries.at(1));
        EXPECT_EQ(text ? *text : display_package_error(text.error()), kText) << c.what;
    }
}

TEST(ZipCarry, AnEntryWhoseMethodsDisagreeWithNeitherBorneOutIsRefused) {
    std::string zip = archive(8);
    patch_u16(zip, central_at(zip) + 10, 0);
    patch_u32(zip, central_at(zip) + 16, 1);
    patch_u32(zip, local_at(zip) + 14, 1);
    EXPECT_EQ(copy_of(zip),
              "format error: the compression method of xl/workbook.xml is 0 in the central "
              "directory and 8 in its local header");
    const ZipEntry entry = index_entries(zip)->entries.at(1);
    EXPECT_FALSE(carried_reading(zip, entry));
    // Nor is an entry whose local header is gone.
    zip[local_at(zip)] = 'Q';
    const auto gone = carried_entry(zip, entry);
    ASSERT_FALSE(gone);
    EXPECT_EQ(display_package_error(gone.error()),
              "format error: invalid local header for entry xl/workbook.xml");
}

// A Zip64 local header states its sizes in its extra; one without that extra states none.
TEST(ZipCarry, AZip64LocalHeaderIsReadThroughItsExtra) {
    const auto zip64 = [](std::optional<std::uint64_t> local_compressed) {
        ZipBuilder b;
        auto& e = b.add_deflated("big.xml", std::string(5000, 'z'));
        e.zip64 = true;
        if (local_compressed) {
            put_u16(e.local_extra, 0x0001);
            put_u16(e.local_extra, 16);
            put_u64(e.local_extra, e.uncompressed_size);
            put_u64(e.local_extra, *local_compressed);
        }
        return b.build();
    };
    const std::string plain = zip64(std::nullopt);
    const ZipEntry big = index_entries(plain)->entries.at(0);
    const SettledEntry central{{8, big.compressed_size, big.uncompressed_size}, big.crc32};
    EXPECT_EQ(carried_reading(plain, big), central);
    for (const std::uint64_t local : {big.compressed_size, big.compressed_size + 1}) {
        const std::string zip = zip64(local);
        EXPECT_EQ(carried_reading(zip, index_entries(zip)->entries.at(0)), central) << local;
        EXPECT_EQ(copy_of(zip), copy_of(plain)) << local;
    }
}

}  // namespace
}  // namespace belvo::package
