-- First process of the round trip: a new session with one track, the plug-in inserted, a factory
-- program picked from the host's list, controls changed, the session saved.
-- Environment: SDIR (session folder, must not exist), PROGRAM (factory program index).
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("SDIR"), "rt", 48000)
assert (s, "no session")
local tr = s:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (s, "Tarnwell 74", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "plug-in not discovered")
tr:add_processor_by_index (proc, 0, nil, true)
local plug = proc:to_insert ():plugin (0)

local program = tonumber (os.getenv ("PROGRAM"))
local pr = plug:preset_by_uri (string.format ("VST3-P:%s:%04d", plug:unique_id (), program))
assert (pr and pr.valid and plug:load_preset (pr), "program not loaded")
-- Let audio run, so the host takes the program's values into its list as a musician would see them.
ARDOUR.LuaAPI.usleep (400000)

-- Normalised values the parameters can hold exactly (item counts 12, 30, 3 and the switches).
local changes = {
  [0] = 0.25,          -- Input Volume
  [1] = 0.75,          -- Tape Age
  [2] = 0.4,           -- Output Volume
  [3] = 5 / 11,        -- Mode Selector
  [4] = 0.5,           -- Repeat Rate
  [5] = 0.55,          -- Intensity
  [6] = 0.65,          -- Echo Volume
  [7] = 0.3,           -- Bass
  [9] = 0.45,          -- Reverb Volume
  [12] = 1.0,          -- Output Level
  [13] = 1.0,          -- Echo Cancel
  [15] = 7 / 29,       -- Reverb Type
}
for i, v in pairs (changes) do
  ARDOUR.LuaAPI.set_processor_param (proc, i, v)
end
ARDOUR.LuaAPI.usleep (400000)

for i = 0, plug:parameter_count () - 1 do
  print (string.format ("SAVED %d %.9g %s", i, ARDOUR.LuaAPI.get_processor_param (proc, i, true), (plug:parameter_label (i):gsub (" ", "_"))))
end
print ("SAVED-PRESET " .. plug:last_preset ().label)
s:save_state ("", false, false, false, false, false)
close_session ()
print ("SAVE-DONE")
