#pragma once

namespace kelvaro::cli
{

/** From now on Ctrl+C (SIGINT) and SIGTERM only raise a flag that long loops check, so that a
    render stops cleanly and removes its temporary output. A full disk quota (SIGXFSZ) turns
    into a write error for the same reason instead of ending the process mid-file.
*/
void catchInterruptions();

/** True once Ctrl+C or SIGTERM arrived. */
bool wasInterrupted();

} // namespace kelvaro::cli
