#!/usr/bin/env bash
# Checks a built plug-in against its binary interface:
#   - it exports exactly the library's functions and data, nothing else;
#   - every undefined symbol is a platform function of the host or comes
#     from the C library, and every platform function is undefined;
#   - it needs no library but the C library.
# Usage: check-symbols.sh LIBAUTOWAN.so [READELF]
set -euo pipefail
so=$1
readelf=${2:-readelf}

exports="sl_autowan_handler sl_autoWAN_timerAction slAutoWANStrtol10 autoWAN_scanPhyStates
autoWAN_createTimer autoWAN_deleteTimer autoWAN_startAutoDetectOn autoWAN_stopAutoDetectOn
autoWAN_startAutoDetect autoWAN_UCISet autoWAN_UCIEntryNotFound sl_autoWAN_getWANParams
autoWAN_handleAutoWANUserDeleteFor _sl_id supported depends notify unlibautowanLogType
unlibautowanLogLevel pxSlToCall"
platform="help_calloc help_getValue help_setValue help_delObj help_addObjList help_addObjAttrList
help_paramListOnly help_printParamList help_delParam help_createTimerList help_addTimerList
help_delTimerList cal_sendMsgToPolld help_delMsg libucihelper_UCISet libucihelper_UCIDelete
libucihelper_UCICommit scapi_spawn scapi_setIfcUpdown scapi_getNextMacaddr"

fail=0
syms=$("$readelf" --dyn-syms -W "$so" | awk 'NR > 3 && $8 != "" { print $5, $6, $7, $8 }')

defined=$(echo "$syms" | awk '$3 != "UND" && ($1 == "GLOBAL" || $1 == "WEAK") { sub(/@.*/, "", $4); print $4 }' | sort -u)
want=$(echo $exports | tr ' ' '\n' | sort -u)
if [ "$defined" != "$want" ]; then
  echo "exported symbols differ (< built, > expected):"
  diff <(echo "$defined") <(echo "$want") || true
  fail=1
fi

while read -r bind vis ndx name; do
  [ "$ndx" = "UND" ] || continue
  base=${name%%@*}
  case " $(echo $platform) " in *" $base "*) continue ;; esac
  case "$name" in *@GLIBC_*) continue ;; esac
  case "$base" in __gmon_start__|_ITM_*|__cxa_finalize) [ "$bind" = WEAK ] && continue ;; esac
  echo "unexpected undefined symbol: $name ($bind)"
  fail=1
done <<< "$syms"

# Every platform function is the host's: undefined here, never a copy of
# the plug-in's own.
for f in $platform; do
  if ! echo "$syms" | awk -v f="$f" '$3 == "UND" { sub(/@.*/, "", $4); if ($4 == f) found = 1 } END { exit !found }'; then
    echo "platform function $f is not left undefined for the host"
    fail=1
  fi
done

needed=$("$readelf" -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u | tr '\n' ' ')
if [ "$needed" != "libc.so.6 " ]; then
  echo "NEEDED entries: $needed(only libc.so.6 is allowed)"
  fail=1
fi

if [ $fail -ne 0 ]; then
  echo "check-symbols: $so FAILED"
  exit 1
fi
echo "check-symbols: $so exports the 20 symbols of its interface and needs only libc"
