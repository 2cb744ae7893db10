// SHA-256 against the published test vectors, the lengths around the end of
// a block (where the padding takes a block of its own), and the same message
// fed in pieces of every awkward size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/param_names.h"
#include "toolkit/sha256.h"

namespace {

using ::PrintTo;

struct VectorCase {
    const char* label;
    std::string message;
    const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(Sha256Vectors, GivesThePublishedDigest)
{
    const VectorCase& c = GetParam();
    Sha256 whole;
    whole.Update(c.message.data(), c.message.size());
    EXPECT_EQ(DigestHex(whole.Finish()), c.digest);
    // The same message in pieces that straddle every block boundary.
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
        Sha256 pieces;
        for (std::size_t at = 0; at < c.message.size(); at += piece) {
            pieces.Update(c.message.data() + at, std::min(piece, c.message.size() - at));
        }
        EXPECT_EQ(DigestHex(pieces.Finish()), c.digest) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Sha256Vectors,
    ::testing::Values(
        VectorCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        VectorCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        VectorCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55 bytes leave room for the length in the block; 56 do not; 64 fill it.
        VectorCase{"Bytes55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        VectorCase{"Bytes56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        VectorCase{"Bytes64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        VectorCase{"MillionA", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    LabelOf<VectorCase>);

} // namespace
