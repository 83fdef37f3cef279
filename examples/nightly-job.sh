#!/bin/sh
# A nightly job for cron or a systemd timer: posts the report that an earlier job wrote into a
# conference of the board, packs the reply packet for the hub, and sends it when a hub is named.
#
# A good night prints nothing, so cron mails nothing. A failure prints what failed (tolbrix's
# own line, or the pack's findings) and exits with a status other than 0: cron mails the
# lines, and a systemd timer marks the service failed. A pack with warnings still packs, and
# its lines are printed so that they reach you; the REP is sound and goes to the hub.
#
# Cron gives a job PATH=/usr/bin:/bin and starts it in the home folder, so every path below is
# absolute. Set the names in the crontab line or in the service's Environment= lines, or edit
# the defaults here.
set -u

# Where tolbrix, tolbrix-pack and tolbrix-send are: /usr/bin from the Debian package, /usr/local/bin from a
# build of your own.
bin=${TOLBRIX_BIN:-/usr/bin}
# The folder that holds the packet, OURBBS.MSG, and the REP that the pack makes, OURBBS.REP.
reply=${TOLBRIX_REPLY:-/var/spool/tolbrix}
# The report to post, written by the job before this one.
list=${TOLBRIX_LIST:-/var/spool/tolbrix/report.txt}
# The packet id that the hub gave the board, the board's public conference, and the subject.
id=${TOLBRIX_ID:-OURBBS}
conference=${TOLBRIX_CONFERENCE:-2}
subject=${TOLBRIX_SUBJECT:-Nightly report}
# The hub's address for tolbrix-send, such as ftpes://hub.example.org/ (its login in the
# ~/.netrc of the job's user); empty, the REP waits in $reply for your mailer or FTP client.
hub=${TOLBRIX_HUB:-}

cd "$reply" || exit 1

# A / in tolbrix's command line begins a switch, so the folders of /L: are written with \.
list_switch="/L:$(printf '%s' "$list" | tr / '\\')"
# /U gives every message a stamp line, so that no hub drops a report that has not changed since
# the night before as a repeat.
"$bin/tolbrix" "/R:$id" "$list_switch" "/S:$subject" "/C:$conference" /U || exit

# The pack's summary line is for a log; its findings and warnings are for you.
log=$("$bin/tolbrix-pack" "$id.MSG" 2>&1)
status=$?
if [ "$status" -ne 0 ]; then
  printf '%s\n' "$log" >&2
  exit "$status"
fi
case $log in
  *"packed with"*) printf '%s\n' "$log" >&2 ;;
esac

# tolbrix-send is quiet too when all went well, and its one line tells what failed; a REP that
# the hub did not store stays for the next night.
if [ -n "$hub" ]; then
  "$bin/tolbrix-send" "$hub" "$id.REP" || exit
fi
exit 0
