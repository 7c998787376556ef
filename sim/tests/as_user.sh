#!/bin/sh
# as_user.sh COMMAND...: runs COMMAND without root. Started as root, in a
# user namespace of its own that maps no user: there COMMAND's user is
# nobody (65534) and it has no capabilities, while the kernel still checks
# its file accesses as the owner's, so a build tree that only root may read
# (a clone in /root, mode 0700) still runs. Another user (setpriv) could not
# read it; that is the fallback where user namespaces are not allowed.
if [ "$(id -u)" -eq 0 ]; then
    if unshare --user true 2>/dev/null; then
        exec unshare --user "$@"
    fi
    echo "as_user: no user namespaces here (unshare --user fails): running as nobody," \
         "who must be able to read the build tree" >&2
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
exec "$@"
