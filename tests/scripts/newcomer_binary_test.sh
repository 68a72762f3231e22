#!/bin/sh
# A newcomer's road through the application binary past its first page, with xdotool on the
# display the test command provides (tools/run-with-xvfb.sh), inside the loopback-only
# namespace, in a temporary home folder; judged from screen grabs (PIL), the log and an
# independent python3-liblo client of the engine:
#   - CONFIG held down for 2 s opens the user-mode wizard; each of its choices (Musician,
#     Show, Personal, Admin) closes it and sets its mode, which the wizard opened again shows
#     chosen; the program lives on after every choice;
#   - in Admin the CONNECT page offers OFFLINE EDITOR, whose click starts the offline editor;
#   - on FADERS the first channel's fader dragged upwards: a client of mix 1 reads the higher
#     gain from the engine;
#   - CONFIG > CONNECT > About shows the licence text, and a click on the CHANNELS tab leaves
#     it for that page;
#   - the sanitizers report nothing.
# The grabs are kept under VORNA_SNAPSHOT_DIR when it is set. The places clicked are those of
# the full-screen window on the test display (1920 x 1080).
# usage: newcomer_binary_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

windowId() { xwininfo -root -tree | awk '/"VORNAapp":/ {print $1; exit}'; }
# A grab named $1; prints the colours (RRGGBB) of the points "X Y" that follow, on one line.
grab() {
    grabName=$1
    shift
    /usr/bin/python3 "$scripts/screen_grab.py" "$home/$grabName.png" "$@" || return 1
    if [ -n "${VORNA_SNAPSHOT_DIR:-}" ]; then
        mkdir -p "$VORNA_SNAPSHOT_DIR" && cp "$home/$grabName.png" "$VORNA_SNAPSHOT_DIR/newcomer_binary_$grabName.png"
    fi
    return 0
}
# The colour (RRGGBB) of a pixel of a fresh grab named $1.
pixelNow() { grab "$1" "$2" "$3" 2>/dev/null; }
# The share of the page area (right of the side bar, below the tab bar) that differs between
# the grab $1 and a fresh grab $2.
pageChangedFrom() {
    grab "$2" >/dev/null 2>&1 && /usr/bin/python3 "$scripts/pixel_colour.py" --changed "$home/$1.png" "$home/$2.png" 150 130 1750 1000
}
alive() { kill -0 "$appPid" 2>/dev/null; }

# A click as a user makes it: the pointer goes there and rests, the button goes down and up.
# Under the sanitizers on a loaded machine the program can take a click while its message
# thread is busy for seconds; a click whose effect does not show within 10 s is made again,
# five times at most.
click() { xdotool mousemove "$1" "$2"; sleep 0.3; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; }
focusWindow() { id=$(windowId); [ -n "$id" ] && xdotool windowfocus --sync "$id" 2>/dev/null; return 0; }
clickUntil() {
    for attempt in 1 2 3 4 5; do
        alive || return 1
        focusWindow
        click "$1" "$2"
        if waitFor "$3" 100; then
            [ "$attempt" -gt 1 ] && echo "note: the click at $1,$2 was made $attempt times"
            return 0
        fi
    done
    return 1
}

# The side bar's CONFIG button, held for 2.5 s (the wizard opens when it is let go after 2 s).
configX=70 configY=900
holdConfig() {
    focusWindow
    xdotool mousemove "$configX" "$configY"; sleep 0.3; xdotool mousedown 1; sleep 2.5; xdotool mouseup 1
}
# The wizard's grey box covers this pixel in both of its layouts.
wizardShown() { [ "$(pixelNow probe 1300 900)" = "808080" ]; }
openWizard() {
    for attempt in 1 2 3 4 5; do
        alive || return 1
        wizardShown && return 0
        holdConfig
        waitForSeconds wizardShown 10 && return 0
    done
    return 1
}

# The wizard's mode buttons, by layout: the first one (with the welcome text) and the later
# one. "buttonX sampleX" of a layout and the rows of Musician, Personal, Show and Admin.
# The chosen mode's button is white; the others are black.
rowOf() {
    case "$1:$2" in
        first:10) echo 748 ;; first:20) echo 816 ;; first:30) echo 884 ;; first:40) echo 952 ;;
        later:10) echo 638 ;; later:20) echo 707 ;; later:30) echo 774 ;; later:40) echo 841 ;;
    esac
}
buttonX() { [ "$1" = first ] && echo 633 || echo 720; }
sampleX() { [ "$1" = first ] && echo 560 || echo 645; }
# The sample points of the wizard's buttons: Musician, Personal, Show and Admin of the first
# layout, then of the later one.
wizardPoints() {
    for layout in first later; do
        for mode in 10 20 30 40; do
            echo "$(sampleX "$layout") $(rowOf "$layout" "$mode")"
        done
    done
}
# Which layout shows and the mode it shows chosen, from one grab: "first 10" or "later 40", and
# "later" when no button is white. The first layout has one white button at its sample column.
wizardState() {
    colours=$(grab layout $(wizardPoints) 2>/dev/null) || return 1
    set -- $colours
    [ "$#" -eq 8 ] || return 1
    for layout in first later; do
        for mode in 10 20 30 40; do
            if [ "$1" = "FFFFFF" ]; then
                echo "$layout $mode"
                return 0
            fi
            shift
        done
    done
    echo later
}
wizardLayout() { state=$(wizardState) || return 1; echo "${state%% *}"; }
# The mode the open wizard shows chosen; empty when none.
chosenMode() {
    state=$(wizardState) || return 0
    case "$state" in *" "*) echo "${state#* }" ;; esac
}

#------------------------------------------------------------------------------
"$app" > "$home/app.out" 2>&1 &
appPid=$!
log=""
firstPage() { grab first-page >/dev/null 2>&1 && /usr/bin/python3 "$scripts/find_colour.py" "$home/first-page.png" FFA500 2000; }
if waitFor '[ -n "$(windowId)" ]' 600 && waitFor firstPage 600; then
    pass "the first page shows"
else
    fail "the first page did not show (see first-page.png)"
fi
log="$(find "$home" -name VORNAapp.log | head -n 1)"

# The wizard's choices, Admin last; each opened by holding CONFIG, judged by the wizard opened again.
if openWizard; then
    grab wizard-first
    pass "CONFIG held for 2 s opens the user-mode wizard"
else
    fail "no user-mode wizard after CONFIG was held for 2 s (see probe.png)"
fi
for mode in 10 30 20 40; do
    layout=$(wizardLayout)
    if clickUntil "$(buttonX "$layout")" "$(rowOf "$layout" "$mode")" '! wizardShown' && alive; then
        if openWizard && [ "$(chosenMode)" = "$mode" ]; then
            pass "the wizard's choice of mode $mode closes it and sets the mode; the program lives on"
        else
            fail "after the choice of mode $mode the wizard shows mode '$(chosenMode)' (see layout.png)"
        fi
    else
        fail "the choice of mode $mode did not close the wizard, or the program ended (see probe.png)"
    fi
done
grab wizard-admin
# Admin chosen again closes the wizard.
layout=$(wizardLayout)
clickUntil "$(buttonX "$layout")" "$(rowOf "$layout" 40)" '! wizardShown' || fail "the wizard did not close"

# Admin offers the offline editor on the CONNECT page (its row is the page's one blue block).
editorRow() { grab admin-page >/dev/null 2>&1 && /usr/bin/python3 "$scripts/find_colour.py" "$home/admin-page.png" 3483EB 2000; }
editorStarted() { grep -q "CRITICAL: OfflineEditor Started" "$log"; }
row=""
waitFor editorRow 300 && row=$(editorRow)
if [ -n "$row" ]; then
    set -- $row
    if clickUntil "$1" "$2" editorStarted; then
        pass "in Admin the OFFLINE EDITOR row starts the offline editor"
    else
        fail "the OFFLINE EDITOR row at $1,$2 started no offline editor"
    fi
else
    fail "no OFFLINE EDITOR row in Admin (see admin-page.png)"
fi

# FADERS: the first channel's fader from -60 dB upwards, read back by a client of mix 1.
# The side bar's FADERS button; the page shows when the first strip's thumb (purple) is in
# the first strip's column, where the drag then starts. The thumb's place counts once two
# grabs a second apart agree: a page still laying out its strips draws it elsewhere.
thumbAt() { grab faders >/dev/null 2>&1 && /usr/bin/python3 "$scripts/find_colour.py" "$home/faders.png" 702482 200 175 200 125 850; }
stableThumb() {
    first=$(thumbAt) || return 1
    sleep 1
    second=$(thumbAt) || return 1
    [ "$(echo "$first" | cut -d' ' -f1,2)" = "$(echo "$second" | cut -d' ' -f1,2)" ] && echo "$second"
}
# The fresh mix's faders rest at -60 dB, low on their tracks: the same colour higher up is the
# page before (under load it still showed, unchanged for a second, when the click was not yet handled).
fadersShown() { at=$(stableThumb) && set -- $at && [ "$2" -gt 500 ]; }
thumbX=237 thumbY=760
if clickUntil 70 409 fadersShown; then
    at=$(stableThumb) && set -- $at && thumbX=$1 thumbY=$2
    pass "FADERS shows the fader bank of mix 1 (the first thumb at $thumbX,$thumbY)"
else
    fail "FADERS did not show the fader bank (see faders.png)"
fi
go="$home/peer-go"
/usr/bin/python3 "$scripts/mix_state_peer.py" 9381 9110 1 "$go" 120 pyNB > "$home/peer.out" 2>&1 &
peerPid=$!
waitFor 'grep -q "joined" "$home/peer.out"' 1200
# The drag as a user makes it; the window has sent the new gain once its thumb shows higher.
# A drag the busy program did not take is made again from where the thumb then is.
dragThumb() {
    focusWindow
    xdotool mousemove "$thumbX" "$thumbY"; sleep 0.3; xdotool mousedown 1
    for step in 1 2 3 4 5 6; do
        xdotool mousemove "$thumbX" $((thumbY - 50 * step)); sleep 0.2
    done
    xdotool mouseup 1
}
thumbMovedUp() { at=$(thumbAt) && set -- $at && [ "$2" -lt $((thumbY - 100)) ]; }
for attempt in 1 2 3; do
    alive || break
    dragThumb
    if waitFor thumbMovedUp 100; then
        [ "$attempt" -gt 1 ] && echo "note: the drag was made $attempt times"
        break
    fi
    at=$(stableThumb) && set -- $at && thumbX=$1 thumbY=$2
done
grab fader-dragged
# The client reads the mix afresh when $go exists.
touch "$go"
waitFor "! kill -0 $peerPid" 1800
wait "$peerPid"
gain=$(tail -n 1 "$home/peer.out" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin).get("gains", {}).get("1", ""))' 2>/dev/null)
if [ -n "$gain" ] && /usr/bin/python3 -c "import sys; sys.exit(0 if float('$gain') > -60.0 else 1)"; then
    pass "a fader dragged upwards: a client of mix 1 reads channel 1 at $gain dB from the engine"
else
    fail "the client of mix 1 read channel 1 at '$gain' dB after the drag: $(tail -n 1 "$home/peer.out")"
fi

# CONFIG > CONNECT > About: the licence text over the page, then the CHANNELS tab leaves it.
connectShown() { [ "$(pixelNow config 160 70)" = "FFFFFF" ]; }
# A click on CONFIG whose button-up the loaded program took 2 s late opens the user-mode
# wizard over the page: Admin, the mode already chosen, closes it.
closeWizard() {
    for attempt in 1 2 3; do
        wizardShown || return 0
        click "$(buttonX later)" "$(rowOf later 40)"
        waitFor '! wizardShown' 100 && return 0
    done
    ! wizardShown
}
# That button-up can also come after the first look: the page is grabbed without the wizard,
# and About is clicked only while the wizard is closed (it takes every click while it shows).
aboutShown() { [ "$(pageChangedFrom connect-page viewer)" \> "0.100" ]; }
clickAbout() {
    for attempt in 1 2 3 4 5; do
        alive || return 1
        closeWizard || return 1
        focusWindow
        click 637 1039
        waitForSeconds aboutShown 10 && return 0
    done
    return 1
}
if clickUntil "$configX" 883 connectShown; then
    closeWizard || fail "the user-mode wizard opened by a late click on CONFIG did not close (see probe.png)"
    for attempt in 1 2 3; do
        [ "$(grab connect-page 1300 900 2>/dev/null)" = "808080" ] || break
        closeWizard
    done
    if clickAbout; then
        pass "About shows the licence text over the page"
        if clickUntil 600 91 '[ "$(pixelNow channels 676 70)" = "FFFFFF" ]'; then
            pass "a click on the CHANNELS tab leaves the licence text for that page"
        else
            fail "the CHANNELS tab did not leave the licence text (see channels.png)"
        fi
    else
        fail "About showed no licence text (see viewer.png)"
    fi
else
    fail "CONFIG > CONNECT did not show (see config.png)"
fi
grab end

alive && pass "the program runs on after the road"
kill -TERM "$appPid"
waitFor "! kill -0 $appPid" 1200 || kill -KILL "$appPid"
wait "$appPid"
status=$?
appPid=""
[ "$status" -eq 0 ] || fail "SIGTERM: status $status"

if grep -E -q "AddressSanitizer|LeakSanitizer|runtime error:" "$home/app.out"; then
    fail "sanitizer report:"
    cat "$home/app.out"
fi

[ "$failures" -eq 0 ] && pass "the newcomer's road through the binary" && exit 0
echo "$failures failed"
exit 1
