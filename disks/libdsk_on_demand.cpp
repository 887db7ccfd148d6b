// libdsk, loaded when an image drive first needs it. A start without image
// drives then loads and relocates nothing of it (linked to the programs,
// its symbols alone cost every start about as much as the rest of the
// dynamic loader's work). The functions this subsystem calls are defined
// here under libdsk's own names and forward to the library, found by its
// soname in the system's library folders. Without the library every call
// fails and dsk_strerror says why; opening an image reports that.
#include <dlfcn.h>

#include <type_traits>

#include <stddef.h>  // libdsk.h needs size_t first
#include <libdsk.h>

namespace {

struct Libdsk {
    decltype(&::dsk_open) open;
    decltype(&::dsk_close) close;
    decltype(&::dsk_lread) lread;
    decltype(&::dsk_lwrite) lwrite;
    decltype(&::dsk_getgeom) getgeom;
    decltype(&::dsk_type_enum) typeEnum;
    decltype(&::dsk_drvname) drvname;
    decltype(&::dsk_compname) compname;
    decltype(&::dsk_strerror) strerror;
    decltype(&::dg_stdformat) stdformat;
};

// The library's calls, or nullptr when it cannot be loaded (asked once).
const Libdsk* Library() {
    static const Libdsk* const library = []() -> const Libdsk* {
        void* handle = dlopen("libdsk.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static Libdsk calls;
        bool complete = true;
        auto load = [&](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
            complete = complete && call != nullptr;
        };
        load(calls.open, "dsk_open");
        load(calls.close, "dsk_close");
        load(calls.lread, "dsk_lread");
        load(calls.lwrite, "dsk_lwrite");
        load(calls.getgeom, "dsk_getgeom");
        load(calls.typeEnum, "dsk_type_enum");
        load(calls.drvname, "dsk_drvname");
        load(calls.compname, "dsk_compname");
        load(calls.strerror, "dsk_strerror");
        load(calls.stdformat, "dg_stdformat");
        return complete ? &calls : nullptr;
    }();
    return library;
}

}  // namespace

extern "C" {

dsk_err_t dsk_open(DSK_PDRIVER* self, const char* filename, const char* type, const char* compress) {
    const Libdsk* library = Library();
    return library ? library->open(self, filename, type, compress) : DSK_ERR_NOTIMPL;
}

dsk_err_t dsk_close(DSK_PDRIVER* self) {
    const Libdsk* library = Library();
    return library ? library->close(self) : DSK_ERR_NOTIMPL;
}

dsk_err_t dsk_lread(DSK_PDRIVER self, const DSK_GEOMETRY* geom, void* buf, dsk_lsect_t sector) {
    const Libdsk* library = Library();
    return library ? library->lread(self, geom, buf, sector) : DSK_ERR_NOTIMPL;
}

dsk_err_t dsk_lwrite(DSK_PDRIVER self, const DSK_GEOMETRY* geom, const void* buf, dsk_lsect_t sector) {
    const Libdsk* library = Library();
    return library ? library->lwrite(self, geom, buf, sector) : DSK_ERR_NOTIMPL;
}

dsk_err_t dsk_getgeom(DSK_PDRIVER self, DSK_GEOMETRY* geom) {
    const Libdsk* library = Library();
    return library ? library->getgeom(self, geom) : DSK_ERR_NOTIMPL;
}

dsk_err_t dsk_type_enum(int idx, char** drvname) {
    const Libdsk* library = Library();
    return library ? library->typeEnum(idx, drvname) : DSK_ERR_NOTIMPL;
}

const char* dsk_drvname(DSK_PDRIVER self) {
    const Libdsk* library = Library();
    return library ? library->drvname(self) : "";
}

const char* dsk_compname(DSK_PDRIVER self) {
    const Libdsk* library = Library();
    return library ? library->compname(self) : nullptr;
}

char* dsk_strerror(dsk_err_t err) {
    static char missing[] = "libdsk.so.4 fehlt";
    const Libdsk* library = Library();
    return library ? library->strerror(err) : missing;
}

dsk_err_t dg_stdformat(DSK_GEOMETRY* self, dsk_format_t formatid, dsk_cchar_t* name, dsk_cchar_t* desc) {
    const Libdsk* library = Library();
    return library ? library->stdformat(self, formatid, name, desc) : DSK_ERR_NOTIMPL;
}

}  // extern "C"
