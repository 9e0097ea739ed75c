-- Presets as a musician uses them in Ardour's preset box, headless: a user preset saved from one
-- instance and loaded on a fresh one; factory programs chosen while they are already the current
-- one. Each instance sits on a track of its own, named after what it shows; the session is saved
-- at the end so that the plug-ins' own state blocks can be compared.
-- Every call that may hang prints a line before and after it.
-- Environment: SDIR (session folder, must not exist).

-- Each line written at once: a run ended by the time limit keeps what it printed.
local function say (line)
  print (line)
  io.stdout:flush ()
end
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("SDIR"), "rt", 48000)
assert (s, "no session")

local function insert (name)
  local tr = s:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  local proc = ARDOUR.LuaAPI.new_plugin (s, "Tarnwell 74", ARDOUR.PluginType.VST3, "")
  assert (not proc:isnil (), "plug-in not discovered")
  tr:add_processor_by_index (proc, 0, nil, true)
  return proc, proc:to_insert ():plugin (0)
end

local function program (proc, plug, index, what)
  local pr = plug:preset_by_uri (string.format ("VST3-P:%s:%04d", plug:unique_id (), index))
  assert (pr and pr.valid, "no factory program " .. index)
  say ("CALL " .. what)
  assert (plug:load_preset (pr), "program " .. index .. " not loaded")
  say ("RETURNED " .. what)
  -- Let audio run, so the program's values reach the host.
  ARDOUR.LuaAPI.usleep (300000)
end

local function show (tag, proc, plug)
  for i = 0, plug:parameter_count () - 1 do
    print (string.format ("%s %d %.9g", tag, i, ARDOUR.LuaAPI.get_processor_param (proc, i, true)))
  end
end

-- A user preset: knobs turned on one instance, saved with Ardour's "+" ...
local source, sourcePlug = insert ("Source")
local changes = { [0] = 0.25, [1] = 0.75, [3] = 5 / 11, [4] = 0.3, [5] = 0.6, [9] = 0.45, [15] = 7 / 29 }
for i, v in pairs (changes) do
  ARDOUR.LuaAPI.set_processor_param (source, i, v)
end
ARDOUR.LuaAPI.usleep (300000)
local saved = sourcePlug:save_preset ("My Wash")
assert (saved and saved.valid, "user preset not saved")
print ("USER-PRESET " .. saved.uri)
show ("SOURCE", source, sourcePlug)

-- ... and chosen on a fresh instance on another track.
local target, targetPlug = insert ("Target")
local pr = targetPlug:preset_by_uri (saved.uri)
assert (pr and pr.valid, "the fresh instance does not list the user preset")
say ("CALL user preset")
assert (targetPlug:load_preset (pr), "user preset not loaded")
say ("RETURNED user preset")
ARDOUR.LuaAPI.usleep (300000)
show ("TARGET", target, targetPlug)

-- Program 0 chosen on a fresh instance, against one that went to program 1 and back.
local fresh, freshPlug = insert ("Fresh")
program (fresh, freshPlug, 0, "program 0 on a fresh instance")
local stepped, steppedPlug = insert ("Stepped")
program (stepped, steppedPlug, 1, "program 1")
program (stepped, steppedPlug, 0, "program 0 after 1")

-- The current program chosen again after two knobs moved.
local again, againPlug = insert ("Again")
program (again, againPlug, 1, "program 1 first")
program (again, againPlug, 0, "program 0 first")
ARDOUR.LuaAPI.set_processor_param (again, 1, 0.9)
ARDOUR.LuaAPI.set_processor_param (again, 4, 0.1)
ARDOUR.LuaAPI.usleep (300000)
program (again, againPlug, 0, "program 0 again")

s:save_state ("", false, false, false, false, false)
close_session ()
print ("PRESETS-DONE")
