#!/usr/bin/env bash
# Lays out the sample data tree: text sources from data/sample, binary files from tools/.
set -euo pipefail
build="$1"; out="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$out"
cp -r "$root/data/sample/." "$out/"
# Each sample event's scene, archive and meshes come from the track generator.
"$build/tools/trackgen" "$out/Season04/Tracks/Oval" --name Oval \
  --terrain-ini "$out/Season04/Tracks/terrain.ini" --cmaps "$out/Season04/Vehicles/CMAPS.MAS" >/dev/null
"$build/tools/trackgen" "$out/Season04/Tracks/Stellwyn_Road" --name Stellwyn_Road \
  --length 390 --radius 45 --banking 8 >/dev/null
# The sample cars' physics, engine, damage, model, tyre and setup files come from the car generator.
"$build/tools/cargen" "$out" >/dev/null
# Sounds: the pit ambience (lame over a generated tone) and the one-shots (short tones).
sw="$build/tools/soundwrite"
mkdir -p "$out/Audio/Pit" "$out/Audio/options" "$out/Audio/ambient"
"$sw" "$out/Audio/Pit/pitSounds.wav" --tone 440 --seconds 4 --level 0.3
lame --quiet -b 96 "$out/Audio/Pit/pitSounds.wav" "$out/Audio/Pit/pitSounds.mp3"
rm "$out/Audio/Pit/pitSounds.wav"
for f in options/welcome options/playerJoined options/playerLeft options/playerKicked options/chatMessageIn \
  ambient/thunder_1 ambient/thunder_2 ambient/thunder_3 ambient/jets; do
  "$sw" "$out/Audio/$f.wav" --tone 660 --seconds 0.3 --level 0.3
done
# The track-side emitters' loops and one-shots, in the same ambient folder.
"$sw" "$out/Audio/ambient/fans_normal_1.wav" --tone 300 --seconds 1 --level 0.2
for n in 1 2 3; do
  "$sw" "$out/Audio/ambient/air_horns_$n.wav" --tone $((400 + 100 * n)) --seconds 0.5 --level 0.3
done
"$sw" "$out/Audio/ambient/announcer_1.wav" --tone 880 --seconds 1 --level 0.2
# The pre-race music the grid walk starts.
"$sw" "$out/Audio/ambient/prerace.wav" --tone 523 --seconds 2 --level 0.2
lame --quiet -b 64 "$out/Audio/ambient/prerace.wav" "$out/Audio/ambient/prerace.mp3"
rm "$out/Audio/ambient/prerace.wav"
# The music bank the sound manager loads when the music folder holds no music: two
# PCM tones and two Layer II entries (twolame over generated tones), nothing else there.
mkdir -p "$out/Audio/Music"
music="$(mktemp -d)"
"$sw" "$music/a.wav" --tone 330 --seconds 2 --level 0.25
"$sw" "$music/b.wav" --tone 495 --seconds 2 --level 0.25 --channels 2
"$sw" "$music/c.wav" --tone 392 --seconds 3 --level 0.25 --channels 2
"$sw" "$music/d.wav" --tone 262 --seconds 3 --level 0.25
twolame --quiet -m s -b 192 "$music/c.wav" "$music/c.mp2"
twolame --quiet -m m -b 96 "$music/d.wav" "$music/d.mp2"
"$build/tools/sdtwrite" "$out/Audio/Music/musicHD.SDT" "$music/a.wav" "$music/b.wav" "$music/c.mp2" \
  "$music/d.mp2" >/dev/null
rm -r "$music"
# Commentary: an event table (id bytes 0 and 0) whose event 71 speaks one phrase
# of the one bank, four short tones.
cm="$out/Audio/Commentary"
mkdir -p "$cm/eventDat"
speech="$(mktemp -d)"
for n in 0 1 2 3; do
  "$sw" "$speech/p$n.wav" --tone $((300 + 150 * n)) --seconds 0.4 --level 0.3
  lame --quiet -b 64 "$speech/p$n.wav" "$speech/p$n.mp3"
done
cat >"$speech/speech.txt" <<'DESC'
table out=events.evt a=0 b=0
event number=71 lifetime=0 priority=1
template weight=1
slot key=1
bank out=announcer key=1 ring=2 selection=1 partitions=1
phrase file=p0.mp3
phrase file=p1.mp3
phrase file=p2.mp3
phrase file=p3.mp3
DESC
"$build/tools/speechwrite" "$speech/speech.txt" "$cm" >/dev/null
mv "$cm/events.evt" "$cm/eventDat/events.evt"
rm -r "$speech"
# Vehicle sounds: engine layers (loops at their natural speed), road and wind
# loops, and the short one-shots the sound files name.
mkdir -p "$out/Audio/Vehicle"
for f in eng_low:80:1 eng_mid:160:1 eng_high:256:1 eng_low_in:80:1 eng_mid_in:160:1 eng_high_in:256:1 \
  Stellwyn07_low:77:1 wind:1200:1 road_dry:150:1 skid:900:0.5 starter:60:0.5 \
  shift_up:500:0.15 shift_down:450:0.15 backfire:120:0.2 hit:200:0.25; do
  IFS=: read -r name hz seconds <<<"$f"
  "$sw" "$out/Audio/Vehicle/$name.wav" --tone "$hz" --seconds "$seconds" --level 0.3
done
# The loading screen: the picture every event falls back to, and a few animation frames.
pw="$build/tools/picwrite"
"$pw" "$out/Season04/Tracks/Load.jpg" --pattern gradient 800x600 >/dev/null
frames="$(mktemp -d)"
for n in 1 2 3 4; do
  "$pw" "$frames/LULoad000$n.tga" --pattern checker 128x32 --bits 32 >/dev/null
done
mkdir -p "$out/Options"
mas="$(cd "$out/Options" && pwd)/LULOAD.MAS"
maswrite="$(cd "$build/tools" && pwd)/maswrite"
(cd "$frames" && "$maswrite" create "$mas" LULoad0001.tga LULoad0002.tga LULoad0003.tga LULoad0004.tga >/dev/null)
# The in-race popups, in the season's in-game archive.
for p in POPUPquit0000 POPUPrestart; do
  "$pw" "$frames/$p.tga" --pattern gradient 256x64 --bits 32 >/dev/null
done
ingame="$(cd "$out/Season04" && pwd)/ingame.mas"
(cd "$frames" && "$maswrite" create "$ingame" POPUPquit0000.tga POPUPrestart.tga >/dev/null)
# The local player's pit crew: the track's PITS folder and the crew's service sound.
"$build/tools/crewgen" "$out/Season04/Tracks/PITS" >/dev/null
mkdir -p "$out/Audio/Pits"
"$sw" "$out/Audio/Pits/crew.wav" --tone 700 --seconds 0.4 --level 0.3
# The five mouse cursors, each with its size and hot spot.
for c in "0 checker 32x32 0,0" "1 gradient 32x32 15,15" "2 solid:FF202020 24x24 11,11" "3 checker 48x48 0,47" \
  "4 gradient 16x16 8,0"; do
  read -r n pattern size hot <<<"$c"
  "$pw" "$out/Options/Cursor0$n.cur" --pattern "$pattern" "$size" --hotspot "$hot" >/dev/null
done
# The front end's system engine font: a bitmap-font picture rendered from DejaVu Sans.
"$pw" "$frames/2003Tri14.TGA" --font "DejaVu Sans" 14 >/dev/null
(cd "$frames" && "$maswrite" create "$(cd "$out/Options" && pwd)/FONT.MAS" 2003Tri14.TGA >/dev/null)
# The front end's screen pictures: a plain background and the exit button's frame
# (screen files of tests use them), the buttons' frame, and one background a
# reference page: gentle ramps, each from a colour of its own.
"$pw" "$frames/MainBack.tga" --pattern solid:FF203040 800x600 >/dev/null
"$pw" "$frames/ExitButton.tga" --pattern solid:FFC08020 200x40 >/dev/null
"$pw" "$frames/Button.tga" --pattern solid:FF305880 200x40 >/dev/null
screens=(MainBack.tga ExitButton.tga Button.tga)
for p in PlayersBack:302020 ProfileBack:402818 MenuBack:183048 OptionsBack:203820 DriverBack:281840 \
  CircuitBack:383010 MonitorBack:103838 ModeMonitorBack:202838 CarManagerBack:302830 PostRaceBack:381838 \
  GarageBack:282820; do
  "$pw" "$frames/${p%%:*}.tga" --pattern "ramp:${p##*:}" 800x600 >/dev/null
  screens+=("${p%%:*}.tga")
done
(cd "$frames" && "$maswrite" create "$(cd "$out/Options" && pwd)/SCREENS.MAS" -z "${screens[@]}" >/dev/null)
rm -r "$frames"
