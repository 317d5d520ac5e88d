#include "base/SystemReason.h"

#include <cerrno>
#include <cstring>

std::string SystemReason(int Error)
{
    switch (Error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EAGAIN:
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case ENOLCK:
        return std::string(": ") + std::strerror(Error);
    default:
        return {};
    }
}
