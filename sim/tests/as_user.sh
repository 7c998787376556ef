#!/bin/sh
# as_user.sh COMMAND...: runs COMMAND as an unprivileged user (nobody when
# started as root).
if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
exec "$@"
