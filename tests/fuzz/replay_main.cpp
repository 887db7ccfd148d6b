// Runs a fuzz target over files and folders of inputs without the fuzzer:
// the seed corpus and the reproducers of past findings as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Supplied by the fuzz target linked with this file; each call takes one whole input as a byte
// array.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);
// Declared weak, so a target without an initialiser still links: the function's address is then
// null and main skips the call.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        // A folder adds its regular files in the order directory_iterator gives them, unsorted;
        // subfolders are not entered.
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    // An empty list of inputs is an error, not a pass.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened stops the whole run with status 1; the remaining inputs are
        // not tried.
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name is printed before the call, so a crash inside the target is preceded by the
        // input that caused it.
        std::fprintf(stderr, "%s\n", path.c_str());
        // The return value is ignored; a finding shows up as a crash or abort of the process.
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs done\n", inputs.size());
    return 0;
}
