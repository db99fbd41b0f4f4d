#pragma once
// The identity of this installation as the cloud service sees it at login and
// registration: a stored identifier and a readable name.
#include <string>

#include "db/pool.hpp"

namespace vistora {

// The setting `device_id`; when it is absent, empty or unreadable, a new
// time-ordered id is stored and answered (a failed write is ignored: the next
// sign-in makes another). A stored non-empty text is answered as it is.
std::string device_id_get_or_create(DbPool& pool);

// The computer's host name: $HOSTNAME when set and valid UTF-8 (untrimmed, even
// when empty), else the system's host name trimmed; empty when neither is known.
std::string device_host_name();

// "<host name> (<operating system>)", for instance "studio-pc (linux)".
std::string device_name();

}  // namespace vistora
