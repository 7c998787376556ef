// A base for the owners of one resource (a file, a host list): they can be
// neither copied nor assigned, so the resource is released exactly once.
#ifndef AUTOWAN_SL_NO_COPY_H
#define AUTOWAN_SL_NO_COPY_H

namespace aw {

class NoCopy {
public:
    NoCopy(const NoCopy &) = delete;
    NoCopy &operator=(const NoCopy &) = delete;

protected:
    NoCopy() = default;
    ~NoCopy() = default;
};

}  // namespace aw

#endif
