-- Drives one Ardour session holding Kelvaro, as a user would, through Ardour's own Lua session
-- host (ardour7-lua, Dummy audio backend):
--
--   ardour7-lua kelvaro.lua SESSION_FOLDER FORMAT ACTION...
--
-- FORMAT is VST3 or LV2. The actions run in order; each prints one line that starts with its
-- name, and any failure raises an error (the interpreter then exits with a non-zero status):
--
--   create=FRAMES    a new 48 kHz session with one stereo track holding one region of FRAMES
--                    frames, read from the mono sources in%L.wav and in%R.wav (silent until the
--                    caller writes its test signal into them); no fades, so the track is unity gain
--   open             the session saved in SESSION_FOLDER
--   insert           Kelvaro as the track's first plug-in
--   set=P1=VALUE     a plug-in control, by its label, to a value as Ardour's control takes it
--                    (normalised 0..1 for VST3, the parameter's own units for LV2)
--   controls         prints "controls P1=... P2=..." as Ardour's controls show them
--   toggles          prints "toggles E1|..." with the controls Ardour shows as switches
--   presets          prints "presets NAME|NAME|..." as Ardour's plug-in lists show the
--                    plug-in's presets (for VST3 only those in the user's own preset folder)
--   preset=NAME      loads a preset by its name, as the plug-in window's preset menu does
--   reset            Ardour's reset of the plug-in to its defaults (all controls at once)
--   reset-each       each control back to its default, as double-clicking it does
--   bounce=NAME      renders the track's region through the track, plug-in and fader included,
--                    into new sources named NAME, as Ardour's "Bounce (with processing)" does;
--                    prints "bounce NAME LEFT.wav|RIGHT.wav" (mono 32-bit float files)
--   save             saves the session
--
-- Paths must be absolute: Ardour's file reader aborts on relative ones.

local folder, format = arg[1], arg[2]
local sessionName = "kelvaro"
local lv2Uri = "https://www.zentavo-audio.com/plugins/kelvaro"

local function report (...)
    print (table.concat ({ ... }, " "))
    io.stdout:flush ()
end

local function track ()
    local route = Session:route_by_name ("T")
    assert (not route:isnil (), "no track T")
    return route:to_track ()
end

local function plugin ()
    local processor = track ():nth_plugin (0)
    assert (not processor:isnil (), "no plug-in on the track")
    return processor
end

-- Kelvaro's controls in Ardour, by label: P1 ... S1 (with the VST3 plug-in's Bypass). Both
-- plug-ins' parameters are ports: the VST3 parameters, and the LV2 plug-in's control ports.
local function controlsByLabel ()
    local processor = plugin ()
    local automatable = processor:to_automatable ()
    local insert = processor:to_insert ():plugin (0)
    local controls = {}

    for j = 0, insert:parameter_count () - 1 do
        if insert:parameter_is_input (j) and insert:parameter_is_control (j) then
            local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j)
            local control = automatable:automation_control (parameter, false)
            if not control:isnil () then
                controls[insert:parameter_label (j)] = control
            end
        end
    end

    return controls
end

local function settle ()
    -- Control changes reach the plug-in in its next process cycles.
    ARDOUR.LuaAPI.wait_for_process_callback (8, 2000)
end

local actions = {}

function actions.create (frames)
    assert (create_session (folder, sessionName, 48000), "cannot create a session in " .. folder)
    local tracks = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                            ARDOUR.TrackMode.Normal, false)
    local t = tracks:front ()
    t:input ():disconnect_all (nil)
    t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
    local length = tonumber (frames)
    -- Ardour writes the sources of an empty bounce: two mono files and a region using them.
    local region = t:bounce_range (0, length, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "in")
    assert (not region:isnil (), "bounce failed")
    local audioRegion = region:to_audioregion ()
    audioRegion:set_fade_in_active (false)
    audioRegion:set_fade_out_active (false)
    t:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
    report ("create", tostring (length))
end

function actions.open ()
    assert (load_session (folder, sessionName), "cannot open the session in " .. folder)
    report ("open")
end

function actions.insert ()
    local processor
    if format == "LV2" then
        processor = ARDOUR.LuaAPI.new_plugin (Session, lv2Uri, ARDOUR.PluginType.LV2, "")
    else
        processor = ARDOUR.LuaAPI.new_plugin (Session, "Kelvaro", ARDOUR.PluginType.VST3, "")
    end
    assert (not processor:isnil (), "Ardour does not find Kelvaro (" .. format .. ")")
    assert (track ():add_processor_by_index (processor, 0, nil, true) == 0, "cannot insert Kelvaro")
    settle ()
    report ("insert")
end

function actions.set (assignment)
    local label, value = assignment:match ("^([^=]+)=(.+)$")
    local control = controlsByLabel ()[label]
    assert (control, "no control " .. tostring (label))
    control:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
    settle ()
    report ("set", label, value)
end

function actions.controls ()
    local shown = {}
    for label, control in pairs (controlsByLabel ()) do
        shown[#shown + 1] = label .. "=" .. string.format ("%.9g", control:get_value ())
    end
    table.sort (shown)
    report ("controls", table.concat (shown, " "))
end

function actions.toggles ()
    local switches = {}
    for label, control in pairs (controlsByLabel ()) do
        if control:desc ().toggled then
            switches[#switches + 1] = label
        end
    end
    table.sort (switches)
    report ("toggles", table.concat (switches, "|"))
end

function actions.presets ()
    local names = {}
    for preset in plugin ():to_insert ():plugin (0):get_info ():get_presets (false):iter () do
        names[#names + 1] = preset.label
    end
    table.sort (names)
    report ("presets", table.concat (names, "|"))
end

function actions.preset (name)
    local insert = plugin ():to_insert ():plugin (0)
    local preset = insert:preset_by_label (name)
    assert (preset and preset.valid, "Ardour lists no preset named " .. name)
    assert (insert:load_preset (preset), "Ardour could not load the preset " .. name)
    settle ()
    report ("preset", name)
end

function actions.reset ()
    ARDOUR.LuaAPI.reset_processor_to_default (plugin ())
    settle ()
    report ("reset")
end

actions["reset-each"] = function ()
    for _, control in pairs (controlsByLabel ()) do
        control:set_value (control:desc ().normal, PBD.GroupControlDisposition.NoGroup)
    end
    settle ()
    report ("reset-each")
end

-- Rendered by a bounce rather than an export: when 7.3 destroys the export object that
-- Session:simple_export () made (as it closes the session, or when Lua collects it), the
-- export channels' destructor frees memory twice, and the interpreter aborts in about one run
-- in ten.
function actions.bounce (name)
    local t = track ()
    local length
    for region in t:playlist ():region_list ():iter () do
        assert (not length, "the track should hold one region")
        length = region:length ():samples ()
    end
    assert (length, "the track holds no region")

    local region = t:bounce_range (0, length, ARDOUR.InterThreadInfo (), t:main_outs (), false, name)
    assert (not region:isnil (), "the bounce failed")

    local files = {}
    local channels = region:to_audioregion ():n_channels ()
    for n = 0, channels - 1 do
        files[#files + 1] = region:source (n):to_filesource ():path ()
    end
    report ("bounce", name, table.concat (files, "|"))
end

function actions.save ()
    assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
    report ("save")
end

for i = 3, #arg do
    local name, argument = arg[i]:match ("^([^=]+)=?(.*)$")
    local action = actions[name]
    assert (action, "unknown action " .. arg[i])
    action (argument)
end

if Session then
    close_session ()
end
