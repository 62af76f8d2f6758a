// The address range of the executable's machine code (its loadable, executable segment), to tell whether a
// return address lies in the program's own code or in a shared library's. Internal linkage on purpose: the
// frame counter is preloaded into processes that have their own copy of this, and neither may take over the
// other's.
#pragma once

#include <link.h>

#include <cstdint>

namespace {

struct CodeRange {
    uintptr_t start = 0;
    uintptr_t end = 0;  // 0 until found
    bool contains(const void* address) const {
        const auto value = reinterpret_cast<uintptr_t>(address);
        return value >= start && value < end;
    }
};

int findExecutableSegment(dl_phdr_info* info, size_t, void* found) {
    auto* range = static_cast<CodeRange*>(found);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
        range->start = info->dlpi_addr + header.p_vaddr;
        range->end = range->start + header.p_memsz;
    }
    return 1;  // the first object listed is the executable
}

CodeRange findExecutableCode() {
    CodeRange range;
    dl_iterate_phdr(findExecutableSegment, &range);
    return range;
}

}  // namespace
