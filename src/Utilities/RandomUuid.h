#pragma once

#include <QUuid>

namespace RandomUuid {

// A new random (version 4) UUID, as QUuid::createUuid() makes one, from the kernel's random
// generator. The bytes are drawn for many ids at a time: QUuid::createUuid() asks the processor's
// random instruction for every id, which costs microseconds on some machines (virtual ones
// especially) and dominated the admission of a long playlist.
QUuid create();

} // namespace RandomUuid
