#!/usr/bin/env bash
# A desktop user without root walks a real disk through the system's disk manager: the
# program, its service and FUSE run as that user; the raw disk, the partition table's re-read
# and unmounting come from udisks2 as polkit allows. This machine is no desktop, so the test
# (as root) brings up what a desktop has and takes all of it down again: a private system bus,
# udevd where none runs, polkitd, udisksd, a polkit rule for the test user, an ACL on
# /dev/fuse when the user cannot open it, and a loop device that the letter table's test hook
# presents as a USB stick.
#
#   desktop_user_test.sh QUVO ZORCRYPT
#
# Exit 0 passed, 1 failed, 77 skipped (only without CI: under CI a missing need fails).
set -uo pipefail

quvo_program=$1
service_program=$2
password=Quvo2026secret
hint="the year and a word"

skip() {
    echo "SKIP: $*"
    if [ -n "${CI:-}" ]; then
        echo "CI is set, so this test may not be skipped. What it lacks: $*"
        exit 1
    fi
    exit 77
}
fail() {
    echo "FAIL: $*"
    # The logs stay for a look afterwards.
    mkdir -p /tmp/quvo-desktop-failed && cp -f "$work"/home/quvo.log "$work"/*.log "$work"/*.out \
        /tmp/quvo-desktop-failed/ 2>/dev/null
    for log in "$work/home/quvo.log" "$work/udisksd.log" "$work/polkitd.log"; do
        [ -f "$log" ] && echo "--- $log" && tail -n 30 "$log"
    done
    exit 1
}

[ "$(id -u)" -eq 0 ] || skip "root is needed to set up the desktop's services"
for tool in blockdev mkfs.ext4 udisksctl dbus-daemon dbus-send losetup runuser useradd userdel setfacl udevadm od md5sum; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
udisksd=/usr/libexec/udisks2/udisksd
polkitd=/usr/lib/polkit-1/polkitd
[ -x "$udisksd" ] || skip "udisks2 is not installed (scripts/setup)"
[ -x "$polkitd" ] || skip "polkitd is not installed (scripts/setup)"
[ -d /etc/polkit-1/rules.d ] || skip "polkit has no rules folder"
[ -e /dev/loop-control ] || skip "no loop devices here"
command -v fusermount3 >/dev/null || skip "fusermount3 is not installed"

work=$(mktemp -d /tmp/quvo-desktop.XXXXXX) || fail "no work folder"
chmod 0755 "$work"
user=qdesk$$
rule=/etc/polkit-1/rules.d/49-quvo-desktop-test-$$.rules
pids=()
loop=""
fuse_acl=0
made_udev_folder=0
quvo_pid=""

cleanup() {
    set +e
    if [ -n "$quvo_pid" ]; then
        kill "$quvo_pid" 2>/dev/null
        wait "$quvo_pid" 2>/dev/null
    fi
    # The user's service, by the pid in its own runtime folder.
    local service_pid
    service_pid=$(cat "$work/run/quvo/zorcrypt.pid" 2>/dev/null)
    if [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; then
        for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    for mount in $(awk -v root="$work/" 'index($5, root) == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
        umount -l "$mount"
    done
    if [ -n "$loop" ]; then
        for mount in $(awk -v device="$loop" '{ for (i = 1; i <= NF; ++i) if ($i == "-" && $(i + 2) == device) print $5 }' /proc/self/mountinfo); do
            umount -l "$mount"
        done
        losetup -d "$loop"
    fi
    rm -f "$rule"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    # The manager's folder of the user's mounts.
    [ -d "/media/$user" ] && rmdir "/media/$user"/* "/media/$user" 2>/dev/null
    [ "$made_udev_folder" -eq 1 ] && rm -rf /run/udev
    [ "$fuse_acl" -eq 1 ] && setfacl -x "u:$user" /dev/fuse
    id "$user" >/dev/null 2>&1 && userdel "$user"
    rm -rf "$work"
}
trap cleanup EXIT

useradd -M -d "$work/home" -s /bin/sh "$user" || fail "cannot add the test user"
mkdir -p "$work/home" "$work/run" "$work/bin" "$work/bus"
chown "$user:" "$work/home" "$work/run"
chmod 0700 "$work/run"
cp "$quvo_program" "$work/bin/quvo" && cp "$service_program" "$work/bin/zorcrypt" || fail "copy"
chmod 0755 "$work/bin/quvo" "$work/bin/zorcrypt"

if ! runuser -u "$user" -- sh -c 'exec 3<>/dev/fuse' 2>/dev/null; then
    setfacl -m "u:$user:rw" /dev/fuse || skip "no ACL can be set on /dev/fuse"
    fuse_acl=1
fi

# The system bus of a desktop, private to this test.
cat >"$work/bus/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
CONF
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus/socket"
dbus-daemon --config-file="$work/bus/bus.conf" --nofork --nopidfile >"$work/bus/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/bus/socket" ] && break; sleep 0.1; done
[ -S "$work/bus/socket" ] || skip "a system bus cannot run here: $(cat "$work/bus/bus.log")"

name_owned() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
wait_for_name() {
    for _ in $(seq 100); do name_owned "$1" && return 0; sleep 0.1; done
    return 1
}

# udisks2 learns of devices through udev: a udevd of our own where none runs.
if [ ! -S /run/udev/control ]; then
    [ -d /run/udev ] || made_udev_folder=1
    /lib/systemd/systemd-udevd >"$work/udevd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -S /run/udev/control ] && break; sleep 0.1; done
    [ -S /run/udev/control ] || skip "udevd cannot run here: $(cat "$work/udevd.log")"
fi

truncate -s 96M "$work/stick.img"
loop=$(losetup -P -f --show "$work/stick.img") || skip "no loop device can be set up"
loop_name=${loop#/dev/}
udevadm trigger --action=add "/sys/class/block/$loop_name"
udevadm settle -t 10

cat >"$rule" <<RULE
// Quvo's desktop test: its user may use the disk manager without a password.
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.") == 0 && subject.user == "$user") {
        return polkit.Result.YES;
    }
});
RULE
"$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.PolicyKit1 || skip "polkitd cannot run here: $(cat "$work/polkitd.log")"
"$udisksd" >"$work/udisksd.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.UDisks2 || skip "udisksd cannot run here: $(cat "$work/udisksd.log")"
for _ in $(seq 50); do
    dbus-send --system --print-reply --dest=org.freedesktop.UDisks2 \
        "/org/freedesktop/UDisks2/block_devices/$loop_name" \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.UDisks2.Block \
        string:Device >/dev/null 2>&1 && break
    sleep 0.1
done

# The user cannot open the disk on their own: whatever works below came through the manager.
runuser -u "$user" -- sh -c "exec 3<$loop" 2>/dev/null && fail "the test user may open $loop directly"

as_user() {
    runuser -u "$user" -- env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state" \
        TMPDIR="$work/home" PATH=/usr/bin:/bin LANG=en_US.UTF-8 \
        QUVO_LOG="$work/home/quvo.log" QUVO_TEST_USB_DISK="$loop_name" \
        DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" "$@"
}

# Runs quvo as the user on the terminal front end; its output goes to `$1`.
start_quvo() {
    rm -f "$work/in"
    mkfifo "$work/in"
    chmod 0666 "$work/in"
    as_user "$work/bin/quvo" --ui=tty <"$work/in" >"$1" 2>&1 &
    quvo_pid=$!
    exec 5>"$work/in"
}
say() { printf '%s\n' "$@" >&5; }
wait_output() {  # file text [seconds]
    for _ in $(seq $((${3:-60} * 10))); do
        grep -qF "$2" "$1" && return 0
        kill -0 "$quvo_pid" 2>/dev/null || { grep -qF "$2" "$1"; return; }
        sleep 0.1
    done
    return 1
}
end_quvo() {
    exec 5>&-
    for _ in $(seq 300); do kill -0 "$quvo_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$quvo_pid" 2>/dev/null && fail "quvo did not end"
    wait "$quvo_pid"
    local status=$?
    quvo_pid=""
    return $status
}
drive="$work/run/quvo/drives/S"

# As on a desktop, the stick's file system is mounted for the user by the manager; the format
# must have the manager unmount it. (A whole-disk ext4: this kernel may lack FAT and MBR.)
mkfs.ext4 -q -F "$loop" || fail "mkfs.ext4"
udevadm trigger --action=change "/sys/class/block/$loop_name"
udevadm settle -t 10
for _ in $(seq 50); do
    as_user udisksctl mount --no-user-interaction -b "$loop" >"$work/mount.out" 2>&1 && break
    sleep 0.2
done
mounted_sources() { awk '{ for (i = 1; i <= NF; ++i) if ($i == "-") print $(i + 2) }' /proc/self/mountinfo; }
mounted_sources | grep -qx "$loop" ||
    fail "the manager did not mount the stick for the user: $(cat "$work/mount.out")"

echo "== first start: create the area on $loop, open S:, write a file"
start_quvo "$work/first.out"
say y "" 1 "" y "$password" "$password" "$hint" "" "$password"
wait_output "$work/first.out" "Drive S: folder: " 120 || fail "S: was not opened: $(cat "$work/first.out")"
wait_output "$work/first.out" "Keys:" || fail "no main window: $(cat "$work/first.out")"
as_user sh -c "echo written by a desktop user >'$drive/desktop.txt'" || fail "cannot write on S:"
say x y
end_quvo || fail "quvo exited with $?: $(cat "$work/first.out")"

grep -qF "The disk manager unmounted $loop" "$work/home/quvo.log" ||
    fail "the program did not have the stick's file system unmounted"
mounted_sources | grep -qx "$loop" && fail "the stick is still mounted after the format"

# The kernel's partition table, read again through the manager, is the one on the disk.
grep -qF "The disk manager re-read the partition table of $loop" "$work/home/quvo.log" ||
    fail "the program did not have the partition table re-read"
start_sector=$(od -An -t u4 -j 454 -N 4 "$loop" | tr -d ' ')
sectors=$(od -An -t u4 -j 458 -N 4 "$loop" | tr -d ' ')
disk_sectors=$(cat "/sys/class/block/$loop_name/size")
[ "$sectors" -gt 0 ] && [ "$sectors" -lt "$disk_sectors" ] ||
    fail "share of $sectors sectors on a disk of $disk_sectors"
part="/sys/class/block/${loop_name}p1"
if [ ! -d "$part" ]; then
    # Either the re-read did not happen, or this kernel reads no MBR tables at all: root's own
    # re-read tells which.
    blockdev --rereadpt "$loop"
    [ -d "$part" ] && fail "the kernel shows the share partition only after root's re-read"
    echo "NOTE: this kernel parses no MBR partition tables (root's re-read shows none either);"
    echo "      the share partition's size is checked on the disk only: $sectors sectors"
else
    [ "$(cat "$part/start")" = "$start_sector" ] ||
        fail "share start: kernel $(cat "$part/start"), table $start_sector"
    [ "$(cat "$part/size")" = "$sectors" ] ||
        fail "share size: kernel $(cat "$part/size"), table $sectors"
    echo "share partition: start $start_sector, $sectors of $disk_sectors sectors, as the kernel sees it"
fi

echo "== second start: the file is there"
start_quvo "$work/second.out"
say "$password"
wait_output "$work/second.out" "Drive S: folder: " 120 || fail "S: was not opened again: $(cat "$work/second.out")"
wait_output "$work/second.out" "Keys:" || fail "no main window: $(cat "$work/second.out")"
content=$(as_user cat "$drive/desktop.txt") || fail "the file is gone"
[ "$content" = "written by a desktop user" ] || fail "the file holds '$content'"
say x y
end_quvo || fail "quvo exited with $?: $(cat "$work/second.out")"

echo "== without the rule: not authorised, nothing written"
rm -f "$rule"
sleep 2  # polkitd reads its rules again when the folder changes
before=$(md5sum <"$loop")
start_quvo "$work/third.out"
wait_output "$work/third.out" "You are not authorised to open this USB stick" 60 ||
    fail "no not-authorised message: $(cat "$work/third.out")"
grep -qF "USB stick not found" "$work/third.out" && fail "told 'not found' instead"
end_quvo
after=$(md5sum <"$loop")
[ "$before" = "$after" ] || fail "the disk changed without authorisation"
echo "PASS"
