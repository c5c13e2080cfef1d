// Password hashing: both stages, and the first stage against OpenSSL's own
// PBKDF2 over the same input (it must stay within a factor 1.5 of it).
#include "Server/Foundation/PasswordDerivation.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

using namespace Orvane::Foundation;

namespace {

// All four benchmarks start from this text, so each pair hashes the same input; changing it
// changes both sides together.
const std::string password = "correct horse battery staple";

void BM_PasswordStage1(benchmark::State& state)
{
    const String text(password);
    for (auto _ : state)
        benchmark::DoNotOptimize(encryptPassword(text));
}
BENCHMARK(BM_PasswordStage1)->Unit(benchmark::kMillisecond);

void BM_PasswordStage1_Baseline(benchmark::State& state)
{
    // 32 bytes is exactly one SHA-256 output, so PBKDF2 runs its iteration chain once; a longer
    // key would add a whole further chain per block.
    unsigned char key[32];
    for (auto _ : state) {
        // Salt and iteration count come from the program's own constants, so the baseline follows
        // when they change.
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(ProtocolConstants::applicationPasswordSalt),
                          static_cast<int>(ProtocolConstants::applicationPasswordSaltLength),
                          static_cast<int>(passwordFirstStageIterations), EVP_sha256(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PasswordStage1_Baseline)->Unit(benchmark::kMillisecond);

void BM_PasswordStage2(benchmark::State& state)
{
    // The first stage runs once, ahead of the loop, so its cost stays out of the second stage's
    // time.
    const String firstStage = encryptPassword(String(password));
    const String serverSalt("s4lt-0001");
    for (auto _ : state)
        benchmark::DoNotOptimize(encryptPassword(firstStage, serverSalt));
}
BENCHMARK(BM_PasswordStage2)->Unit(benchmark::kMicrosecond);

// OpenSSL's PBKDF2 over the same first-stage text and salt, written out as upper-case hexadecimal.
void BM_PasswordStage2_Baseline(benchmark::State& state)
{
    const std::string firstStage = encryptPassword(String(password)).str();
    // Keep this equal to the salt in BM_PasswordStage2, or the pair no longer derives from the
    // same input.
    const std::string serverSalt("s4lt-0001");
    static const char digits[] = "0123456789ABCDEF";
    unsigned char key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(firstStage.data(), static_cast<int>(firstStage.size()),
                          reinterpret_cast<const unsigned char*>(serverSalt.data()), static_cast<int>(serverSalt.size()),
                          static_cast<int>(passwordSecondStageIterations), EVP_sha256(), sizeof key, key);
        // Made anew on each pass, so building the 64-character text counts towards the baseline's
        // time.
        std::string hex(2 * sizeof key, '0');
        for (size_t i = 0; i < sizeof key; ++i) {
            // High four bits first: a byte of 0x3A gives digits[3] and digits[10], written as
            // "3A".
            hex[2 * i] = digits[key[i] >> 4];
            hex[2 * i + 1] = digits[key[i] & 15];
        }
        benchmark::DoNotOptimize(hex);
    }
}
BENCHMARK(BM_PasswordStage2_Baseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
