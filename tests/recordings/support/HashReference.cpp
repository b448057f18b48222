/*
 * Provides hex encoding for test expectations and runs the Python hash reference script. Column
 * passes python3 the script path and the given arguments and splits its standard output into
 * lines. Lines splits each of those lines into whitespace-separated fields. Sign runs the script's
 * "sign" command with n, e and the file paths. A non-zero exit adds a test failure and yields an
 * empty result or false.
 */
#include "tests/recordings/support/HashReference.h"

#include "platform/system/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rovana::test {

std::string Hex(const uint8_t* bytes, size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // High nibble first, then low. For example, 0xAB becomes "ab".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string HexOf(std::string_view bytes)
{
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> HashReference::Column(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = { "python3", ROVANA_HASH_REFERENCE_SCRIPT };
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    int status = platform::run_program(argv, &output);
    if (status != 0) {
        // Only the first argument, the script's command, is named in the failure.
        ADD_FAILURE() << "hash_reference.py " << (args.empty() ? "" : args[0]) << " exited with " << status;
        return {};
    }
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::vector<std::string>> HashReference::Lines(const std::vector<std::string>& args)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : Column(args)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        // Extraction skips runs of whitespace, so no empty fields appear.
        for (std::string field; in >> field;)
            fields.push_back(field);
        rows.push_back(std::move(fields));
    }
    return rows;
}

bool HashReference::Sign(const std::vector<std::filesystem::path>& files, int64_t n, int64_t e)
{
    std::vector<std::string> argv = { "python3", ROVANA_HASH_REFERENCE_SCRIPT, "sign", std::to_string(n), std::to_string(e) };
    for (const std::filesystem::path& file : files)
        argv.push_back(file.string());
    int status = platform::run_program(argv);
    if (status != 0)
        ADD_FAILURE() << "hash_reference.py sign exited with " << status;
    return status == 0;
}

} // namespace rovana::test
