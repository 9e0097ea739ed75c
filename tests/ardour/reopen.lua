-- Second process of the round trip: the saved session opened again, audio run, every parameter
-- read, and the session saved again under the snapshot name "again".
-- Environment: SDIR (session folder).
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (os.getenv ("SDIR"), "rt")
assert (s, "session not loaded")
local proc = s:route_by_name ("Track"):nth_plugin (0)
assert (not proc:isnil (), "plug-in missing from the session")
local plug = proc:to_insert ():plugin (0)
ARDOUR.LuaAPI.usleep (400000)

for i = 0, plug:parameter_count () - 1 do
  print (string.format ("LOADED %d %.9g %s", i, ARDOUR.LuaAPI.get_processor_param (proc, i, true), (plug:parameter_label (i):gsub (" ", "_"))))
end
s:save_state ("again", false, false, false, false, false)
close_session ()
print ("REOPEN-DONE")
