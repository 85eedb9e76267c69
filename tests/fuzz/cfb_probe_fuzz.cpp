// Fuzzes the reading of what a compound file holds over arbitrary files: it must answer
// without reading outside the input (the workbook stream's records included) or looping on
// cyclic chains.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../cpp/support/cfb_builder.hpp"
#include "fuzz_seeds.hpp"
#include "package/crypto/cfb.hpp"

using namespace belvo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    test::CfbWriter legacy;
    legacy.dir = {{u"Root Entry", 5}, {u"Workbook", 2, 2, 4096}};
    for (std::uint32_t n = 2; n < 10; ++n) {
        legacy.sectors[n] = "biff";
        legacy.fat[n] = n + 1 < 10 ? n + 1 : test::kEnd;
    }
    // Its globals: a BOF record, then the password record.
    test::CfbWriter encrypted_legacy = legacy;
    encrypted_legacy.sectors[2] = std::string("\x09\x08\x04\x00\x00\x06\x05\x00", 8) +
                                  std::string("\x2F\x00\x02\x00\x00\x00", 6);
    test::CfbWriter difat = test::encrypted_package_cfb();
    std::string link;
    for (int i = 0; i < 127; ++i)
        test::put_u32(link, test::kFree);
    test::put_u32(link, test::kEnd);
    difat.sectors[11] = link;
    difat.first_difat = 11;
    fuzz::write_seeds(argc, argv,
                      {test::encrypted_package_cfb().build(), legacy.build(),
                       encrypted_legacy.build(), difat.build()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)package::read_compound_file(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
