// Runs a fuzz target's function over saved inputs without the fuzzing engine:
// every file named, and every file of every folder named, in name order, each
// from a heap block of exactly its size so that the sanitizers see a read
// past its end. Ordinary trees build each target with this main and run its
// committed corpus as a test.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace
{

bool read_whole(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

// The files to run: a file as it is, a folder's regular files sorted by name.
bool collect(const std::string &path, std::vector<std::string> &files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: cannot find %s\n", path.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR *d = opendir(path.c_str());
    if (d == nullptr) {
        fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> found;
    while (const dirent *e = readdir(d)) {
        const std::string p = path + "/" + e->d_name;
        if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found.push_back(p);
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (!collect(argv[i], files))
            return 2;
    }
    if (files.empty()) {
        fprintf(stderr, "replay: no inputs (give files or folders)\n");
        return 2;
    }
    std::vector<uint8_t> data;
    for (const std::string &f : files) {
        if (!read_whole(f, data)) {
            fprintf(stderr, "replay: cannot read %s\n", f.c_str());
            return 2;
        }
        // Named first, so that the input of a crash is known.
        fprintf(stderr, "replay: %s\n", f.c_str());
        // An exact copy: a vector's spare capacity would hide a read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
        if (!data.empty())
            memcpy(exact.get(), data.data(), data.size());
        LLVMFuzzerTestOneInput(exact.get(), data.size());
    }
    printf("replay: %zu inputs\n", files.size());
    return 0;
}
