#!/usr/bin/python3
"""The game's gizmo type table, as `screen_probe --types` prints it, against the
name lists transcribed here by hand (each list's prefix and short names as the
game's documentation writes them), then against rules written independently:
668 names, none equal without case, the longest of 52 characters at index 21,
the family ranges and prefixes, the joystick sliders, the corner boxes, the
whole-car setup items and the quick-chat inputs."""
import os
import subprocess
import sys

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
PROBE = os.path.join(BIN, "tools", "screen_probe")

EXPECTED = {}
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def LIST(prefix, first, last, text):
    """A list of short names after a prefix; a name in backquotes is written whole."""
    names = [n.strip() for n in text.replace("\n", " ").split(",") if n.strip()]
    for i, n in enumerate(names):
        EXPECTED[first + i] = n.strip("`") if n.startswith("`") else prefix + n
    check(first + len(names) - 1 == last, "list %s%d..%d has %d names" % (prefix, first, last, len(names)))


LIST("", 0, 21, """
    ZQ_TextInput_Garage_SaveFile, APP_Unique_Button_FinishSession, APP_Unique_Picture_CarDisplay,
    APP_Unique_ScrollBox_SeasonEventSelect, APP_Unique_SelBox_ControlConfigList,
    APP_Unique_SelBox_ControlConfigListRealtime, APP_Unique_SelBox_RaceGrid, APP_Unique_SelBox_HostRaceGrid,
    APP_Unique_SelBox_ClientRaceGrid, APP_Unique_SelBox_PostRaceGrid, APP_Unique_Selbox_Multiplayer_GameList,
    APP_Unique_Selbox_Multiplayer_ChatOutput_Host, APP_Unique_Selbox_Multiplayer_ChatOutput_Client,
    APP_Unique_Selbox_GarageSettingsList, APP_Unique_Selbox_ReplayFileList, APP_Unique_Picture_ReplayDisplay,
    APP_Unique_Selbox_CH_PreraceDriverStandings, APP_Unique_Selbox_CH_PostraceDriverStandings,
    APP_Unique_Selbox_CH_PreraceConstructorStandings, APP_Unique_Selbox_CH_PostraceConstructorStandings,
    APP_Unique_Selbox_GarageSettingsFolderList, APP_Unique_Selbox_GarageSettingsFolderContentDisplay""")
LIST("", 22, 22, "APP_Animation_Credits")
LIST("", 150, 151, "APP_DropDown_MainPage, APP_DropDownSpinbox_ProfileIcon")
LIST("", 286, 286, "APP_SpinBox_Sound_Channels")
LIST("", 563, 563, "APP_ToggleButton_Replay")
LIST('APP_Selbox_', 23, 32, """
    ChampPlayerSeasonSummary, CareerSponsors, CareerSponsorsPotential, CareerStandings, CareerStatistics,
    CareerSchedule, CareerAwards, CareerMessages, CareerResearch, CareerCars""")
LIST('APP_Button_', 33, 149, """
    AddProfile, AmericanOnly, DeleteProfile, KeyPressToClick, ToRealtime, ToRealtimeCheckSetup, ExitGame,
    BackToMain, BackToMainCheckSetup, CH_GameMode, CH_NewSeason, CH_ResumeSeason,
    CH_AdvancePreRaceConstructorStandings, CH_AdvancePostRaceMonitor, CH_AdvancePostRaceDriverStandings,
    CH_AdvancePostRaceConstructorStandings, CH_DeleteAccept, FullScreenBink, MainPageNavigation,
    BackToMonitor, BasicGarage, CircuitSelect, TeamDriver, PlayReplay, ToDeleteReplay, DeleteReplay,
    FinishSession, NextSession, Multiplayer_Host, Multiplayer_HostDedicated, Multiplayer_Join,
    Multiplayer_Kick, Multiplayer_ConnectionTypeSelect, Multiplayer_SettingsOKButton,
    Multiplayer_SettingsBackButton, Multiplayer_RefreshGameList, Multiplayer_RefreshGameListStop,
    Multiplayer_AddServer, Multiplayer_TrackSelect_Nav, Multiplayer_Settings_Nav, Multiplayer_Sort_By_Name,
    Multiplayer_Sort_By_Ping, Multiplayer_Sort_By_Circuit, Multiplayer_Sort_By_Players,
    GameModeSelect_Practice, GameModeSelect_QuickRace, GameModeSelect_GrandPrix, GameModeSelect_Championship,
    GameModeSelect_MultiPlayer, GameModeSelect_Replay, Garage_Enter, Garage_Exit, Garage_LoadDefault,
    Garage_LoadSetup, Garage_LoadSetupConfirm, Garage_SaveSetup, Garage_SaveSetupConfirmation,
    Garage_ToDeleteSetup, Garage_DeleteSetup, Garage_SetSetupAsDefault, Garage_NavigateToMonitor,
    Garage_NavigateToSaveGarageSetup, Garage_TelemetryToggle, InTheGame, ReplayMinimize, ReplayChangeVehicle,
    ReplayChangeCamera, ReplayToBeginning, ReplayRewind, ReplayStop, ReplayPlay, ReplayFastForward,
    ReplayToEnd, ReplayDropBookmark, ReplayRemoveBookmark, ReplayRemoveAllBookmarks, ReplaySaveBookmarks,
    ReplayGotoNextBookmark, ReplayGotoPrevBookmark, ReplayRenameSelect, ReplayRenameConfirm,
    PostRaceNavigation, Quickrace, GrandPrix, AcceptPaintShopColor, CreateACarColorSelect,
    CreateACarColorSelectFont, CareerMainPage, CareerStart, CareerResume, CareerLoadTrack,
    CareerPrepareToLoadTrack, CareerPostRace, CareerPostSeason, CareerSponsorSign, CareerSponsorSignAccept,
    CareerSponsorBoot, CareerSponsorBootAccept, CareerGotoNewResearchSettings, CareerNewResearchBegin,
    CareerGotoNewCarSettings, CareerNewCarBegin, CareerGotoSellCarSettings, CareerSellCar,
    CareerGotoRepairCarSettings, CareerRepairCar, CareerLoadTrack_Debug, CareerAcceptData_Debug,
    CareerDeleteAccept, CareerSettingsBack, CareerRenameCarSettings, CareerRenameCarAccept,
    ReturnToMain_PageSelectable, Dedicated_CallVote_NextSession, Dedicated_CallVote_NextEvent,
    Dedicated_Vote_Yes, Dedicated_Vote_No""")
LIST('APP_Picture_', 152, 195, """
    BrakeBiasDisplay, ExitGameConfirm, FuelDisplay, FLCamberDisplay, FRCamberDisplay, RLCamberDisplay,
    RRCamberDisplay, FLRideHeightDisplay, FRRideHeightDisplay, RLRideHeightDisplay, RRRideHeightDisplay,
    FrontWing, RearWing, GearRatios, TeamThemeBackGround, TireDisplay, TrackDisplay, TrackTheme,
    WeatherDisplay, WeatherForeCastDisplay, ReplayDisplay, VehicleDisplay, CreateACarVehicleDisplay,
    CareerPotentialSponsorVehicleDisp, 3DTrackDisplay, ColorSelect, ColorSelectSwatch,
    ColorSelectSwatchOriginal, TestSteering, TestThrottle, TestBrake, TestClutch, TeamColoredBink,
    Career_TeamColoredBink, TeamThemedDisplay, TeamParentDirectoryDependent, CareerSponsorLogo,
    TrackDependent, TrackParentDirectoryDependent, CareerTrackDependent, CareerTrackParentDirectoryDependent,
    CareerPreviousRaceDependent, CareerTeamThemedDisplay, CreateACarTeamThemedDisplay""")
LIST('APP_ScrollBox_', 196, 198, """
    DriverSelect, ProfileSelect, TrackSelect""")
LIST('APP_SelectBox_', 199, 204, """
    CareerStats, CareerBestLaps, SeasonSchedule, SeasonStats, GarageCurrentSetup, GarageSettingsList""")
LIST("APP_Slider_", 205, 237, """
    DrivingAid_SpeedSensitivity, GraphOpt_LookaheadAngle, GraphOpt_HeadPhysics, ForceFeedBackBrakeVibeMag,
    ForceFeedBackBrakeVibeSlope, ForceFeedBackBrakeVibration, ForceFeedBackJoltMagnitude,
    ForceFeedBackRumbleStripVibe, ForceFeedBackRumbleStripMag, ForceFeedBackRumbleStripPullFactor,
    ForceFeedBackSpringCoefficientNeg, ForceFeedBackSpringCoeffNegJoy2, ForceFeedBackSpringCoefficientPos,
    ForceFeedBackSpringCoeffPosJoy2, ForceFeedBackSteeringDamper, ForceFeedBackSteeringDamperSat,
    ForceFeedBackSteeringForce, ForceFeedBackSteeringForceInputMax, ForceFeedBackSteeringVibeMag,
    ForceFeedBackSteeringVibeSlope, ForceFeedBackSteeringVibration, ForceFeedBackStrength,
    ForceFeedBackThrottleVibeMag, ForceFeedBackThrottleVibeSlope, ForceFeedBackThrottleVibration,
    GameOpt_AIDriverStrength, GameOpt_AIDriverAggression, GameOpt_Career_AIDriverStrength,
    GameOpt_Career_AIDriverAggression, GameOpt_CH_AIDriverStrength, GameOpt_CH_AIDriverAggression,
    GameOpt_DamageMultiplier, GameOpt_ForceFeedbackStrength""")
# 238-273: the joystick sliders, built below from their rule.
LIST("APP_Slider_", 274, 285, """
    GameOpt_KeyboardSteering, GameOpt_KeyboardThrottle, GameOpt_KeyboardBrake, GameOpt_KeyboardClutch,
    GameOpt_RaceLength, GameOpt_CareerRaceLength, GameOpt_CH_RaceLength, GameOpt_MP_RaceLength,
    Garage_BasicDownForce, Garage_BasicBalance, Garage_BasicRide, Garage_BasicGearing""")
LIST('APP_Slider_', 287, 291, """
    Sound_AnnouncerVolume, Sound_EngineVolume, Sound_MusicVolume, Sound_SoundFXVolume, Replay_Position""")
LIST('APP_SpinBox_', 292, 343, """
    CH_BasicRules, Control_ForceFeedbackFX, DrivingAid_AntilockBrakes, DrivingAid_AutoClutch,
    DrivingAid_AutoPit, DrivingAid_AutoPaceLap, DrivingAid_AutoReverse, DrivingAid_BrakingPoint,
    DrivingAid_Invulnerability, DrivingAid_OppositeLock, DrivingAid_SpinRecovery, DrivingAid_DrivingAssist,
    DrivingAid_SteeringHelp, DrivingAid_ShiftMode, DrivingAid_ThrottleControl, DriverSelect, EventSelect,
    ForceFB_BrakeVibrationType, ForceFB_BrakingFXAxis, ForceFB_ControlType, ForceFB_DetailLevel,
    ForceFB_RefreshRate, ForceFB_RumbleStripVibeType, ForceFB_SteeringVibeType, ForceFB_ThrottleFXAxis,
    ForceFB_ThrottleVibeType, GameOpt_Opponents, GameOpt_BasicAudio, GameOpt_BasicControls,
    GameOpt_BasicDisplay, GameOpt_BasicRules, GameOpt_SpeechContent, GameOpt_ForceFeedback,
    GameOpt_FuelUsage, GameOpt_CareerFuelUsage, GameOpt_CH_FuelUsage, GameOpt_MP_FuelUsage,
    GameOpt_GameModeSelect, GameOpt_Difficulty, GameOpt_HUD, `App_SpinBox_GameOpt_MessageCenterDetail`,
    GameOpt_PlayMovies, GameOpt_PrivateTestDay, GameOpt_QRStartPos, GameOpt_SplitTimeComparison,
    GameOpt_TireWear, GameOpt_Career_TireWear, GameOpt_CH_TireWear, GameOpt_MP_TireWear, GameOpt_Units,
    GameOpt_KPH_or_MPH, Garage_SetupSelect""")
LIST("APP_SpinBox_Garage_", 344, 399, """
    TireCompound, WeightLateral, WeightDistrib, WeightWedge, FuelLevel, FrontAntisway, RearAntiSway,
    FrontToeIn, RearToeIn, LeftFenderFlare, RightFenderFlare, LeftCaster, RightCaster, LeftTrackBar,
    RightTrackBar, Front3rdPackers, Front3rdSpring, Front3rdSlowBump, Front3rdFastBump, Front3rdSlowRebound,
    Front3rdFastRebound, Rear3rdPackers, Rear3rdSpring, Rear3rdSlowBump, Rear3rdFastBump, Rear3rdSlowRebound,
    Rear3rdFastRebound, FrontWing, RearWing, Radiator, BrakeDucts, BrakeBalance, BrakePressure,
    HandbrakePressure, SteerLock, DiffPump, DiffPower, DiffCoast, DiffPreload, RevLimiter, EngineMap,
    EngineBrakeMap, GearFinal, GearReverse, GearOne, GearTwo, GearThree, GearFour, GearFive, GearSix,
    GearSeven, NumPitstops, PitStopOne, PitStopTwo, PitStopThree, Symmetric""")
# 400-443: the corner boxes, built below from their rule.
LIST('APP_SpinBox_', 444, 534, """
    GraphOpt_PlacementMap, GraphOpt_BilinearFiltering, GraphOpt_BroadcastOverlay, GraphOpt_DustDetail,
    GraphOpt_EnvironmentalMapping, GraphOpt_Groove, GraphOpt_CockPit, GraphOpt_Lighting,
    GraphOpt_MovingSWheel, `APP_spinBox_GraphOpt_OpponentsVisible`, GraphOpt_OpponentDetail,
    GraphOpt_ParticleDetail, GraphOpt_PitCrewAnimDetail, GraphOpt_PlayerDetail, GraphOpt_Rearveiw,
    GraphOpt_Shadows, GraphOpt_SkidDetail, GraphOpt_SkyBoxDetail, GraphOpt_SmokeDetail, GraphOpt_SpecialFX,
    GraphOpt_Specular, GraphOpt_StartingView, GraphOpt_VisibleVehicles, GraphOpt_BackgroundAnimations,
    MechFail_MechFailure, Career_MechFail_MechFailure, CH_MechFail_MechFailure,
    `APP_Spinbox_MP_MechFail_MechFailure`, MultPlay_ConnectionType, MultPlay_EnumerationType,
    MultPlay_Allow_Vehicle_Copies, Options_PageTransitions, Options_ToolTipDelay, ProfileSelect,
    RaceCond_RunSessions, RaceCond_Career_RunSessions, RaceCond_CH_RunSessions, RaceCond_FlagRules,
    RaceCond_Career_FlagRules, RaceCond_CH_FlagRules, RaceCond_MP_FlagRules, RaceCond_FormationLap,
    RaceCond_Temperature, RaceCond_Weather, RaceCond_Career_Weather, RaceCond_CH_Weather, Sound_MusicVol,
    Sound_SoundDetail, Sound_SoundFXVol, Sound_EngineVol, TrackSelect, Video_Driver, Video_Mode,
    Video_TrackDetail, Video_TextureDetail, UI_Background_Animation, Replay_InstantReplay_Length,
    Replay_ReplayFidelity, Replay_RecordHotLaps, CH_NumOpponents, MultiAllowedAid_Throttle,
    MultiAllowedAid_Antilock, MultiAllowedAid_Stability, MultiAllowedAid_AutoShift,
    MultiAllowedAid_AutoClutch, MultiAllowedAid_Invulnerable, MultiAllowedAid_Opposite,
    MultiAllowedAid_Steering, MultiAllowedAid_Braking, MultiAllowedAid_SpinRecovery, MultiAllowedAid_AutoPit,
    MultiAllowedAid_AutoPaceLap, Multi_Announce_Game, Multi_Max_Players, VehicleSkinSelect,
    CreateACar_MakeSelect, CreateACar_StyleSelect, CreateACar_NumberSelect, CreateACar_DecalsSelect,
    CreateACar_FontSelect, JoyOneSensitivityLock, JoyOneDeadzoneLock, JoyTwoSensitivityLock,
    JoyTwoDeadzoneLock, CareerPotentialSponsors, CareerCyclePreviousRaces, CareerSeasonLength,
    CareerSetCurrentCar, CareerNewResearchType, CareerNewResearchCost, CareerCycleCars""")
LIST('ZQ_TextInput_', 535, 548, """
    NewProfileName, NewProfileBirthDate, NewProfileHomeTown, NewProfileTeamName, EditProfileBirthDate,
    EditProfileHomeTown, EditProfileTeamName, MultiGameName, MultiGamePassword, GarageSettingsName,
    GarageSettingsDescription, Multi_Host_IP_Address, Multi_ChatInput, RenameReplay""")
LIST('APP_TextInput_', 549, 550, """
    CareerNewCarName, CareerCarReName""")
LIST('APP_TextValue_', 564, 667, """
    FavoriteGarageSetup, GarageAcceleration, GarageAccelHeader, GarageWaterTemp, GarageOilTemp,
    GarageFLTireTemps, GarageFRTireTemps, GarageRLTireTemps, GarageRRTireTemps, GarageFLTirePressure,
    GarageFRTirePressure, GarageRLTirePressure, GarageRRTirePressure, GarageTopSpeed, GarageTopSpeedHeader,
    GarageCornering, GarageCorneringHeader, GarageTireLoad_FrontLeft, GarageTireLoad_FrontRight,
    GarageTireLoad_RearLeft, GarageTireLoad_RearRight, GarageKphOrMph, ProfileName, ControlConfigQuery,
    ControlConfigQueryRealtime, CurrentEvent, CurrentTrackLocation, CurrentTrack, CurrentVenue,
    CurrentSession, CurrentSessionTime, CurrentVehicleSetup, CurrentVehicleAndDriver, CurrentVehicle,
    CurrentDriverName, GameMode, GameVersion, TeamStats, TrackNumLaps, TrackStats, CareerTrackStats,
    SelectedReplayFileName, ReplayMode, ReplayName, ReplayCurrentPosition, ReplayLength, ReplayCurrentDriver,
    User_BirthDate, User_HomeTown, User_TeamName, CH_NextRace, MPSetting_ThrottleAssist,
    MPSetting_AntilockAssist, MPSetting_StabilityAssist, MPSetting_ShiftingAssist, MPSetting_ClutchAssist,
    MPSetting_Invulnerability, MPSetting_OppositeLockAssist, MPSetting_SteeringAssist,
    MPSetting_BrakingPointAssist, MPSetting_SpinAssist, MPSetting_PitlaneAssist, MPSetting_AIDriverStrength,
    MPSetting_AIDriverAggression, MPSetting_DamageMultiplier, MPSetting_FlagRules, MPSetting_FuelUsage,
    MPSetting_TireWear, MPSetting_MechanicalFailures, MPSetting_DataRate, MPSetting_Num_AI,
    MPSetting_WeatherCondition, MPSetting_RaceLength, MPSetting_AutoPaceLap, MP_Enum_Status, MP_Join_Status,
    MP_Join_Failure_Message, CareerSponsorRevenue, CareerSponsorContractLength, CareerSponsorInterest,
    CareerSponsorBreakContractFee, CareerSponsorCannotSignMessage, CareerNextRace, CareerNextRaceEntryFee,
    CareerBank, CareerReputation, CareerCarActiveName, CareerCarSuperspeedway, CareerCarSpeedway,
    CareerCarShortTrack, CareerCarRoadTrack, CareerCarOverall, CareerCarCondition, CareerCarBuildValue,
    CareerCarSellValue, CareerCarRepairValue, CareerResearchTime, CareerRaceWhenOutOfMoney, WeatherCurrent,
    WeatherProjected, WeatherTemperature, TrackTemperature, MusicInfo, VersionInfo""")

# The joystick sliders: Sens, Dead, 2Sens, 2Dead, each over nine axes.
AXES = ["AllAxis", "XAxis", "YAxis", "ZAxis", "RXAxis", "RYAxis", "RZAxis", "S0Axis", "S1Axis"]
i = 238
for kind in ["Sens", "Dead", "2Sens", "2Dead"]:
    for axis in AXES:
        EXPECTED[i] = "APP_Slider_GameOpt_Joystick" + kind + axis
        i += 1
# The corner boxes: item-major, the wheel first in the name.
ITEMS = ["Camber", "Pressure", "RideHeight", "Packers", "Spring", "SlowBump", "FastBump", "SlowRebound",
         "FastRebound", "BrakeDisc", "BrakePad"]
WHEELS = ["FL", "FR", "RL", "RR"]
i = 400
for item in ITEMS:
    for wheel in WHEELS:
        EXPECTED[i] = "APP_SpinBox_Garage_" + wheel + item
        i += 1
for n in range(1, 13):
    EXPECTED[550 + n] = "TextInput_QuickChat_%02d" % n


def main():
    out = subprocess.run([PROBE, "--types"], capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "probe exit %d" % out.returncode)
    rows = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        rows[int(parts[0])] = (parts[1], parts[2], [int(a) for a in parts[3:]])
    check(sorted(EXPECTED) == list(range(668)), "the transcription covers 0..667")
    check(sorted(rows) == list(range(668)), "the probe prints 668 types")
    for i in range(668):
        check(rows.get(i, ("",))[0] == EXPECTED.get(i), "index %d: %r, expected %r" % (i, rows.get(i, ("",))[0], EXPECTED.get(i)))
    names = [rows[i][0] for i in sorted(rows)]
    check(len({n.upper() for n in names}) == len(names), "two names equal without case")
    longest = max(len(n) for n in names)
    check(longest == 52 and [i for i, n in enumerate(names) if len(n) == 52] == [21], "longest name %d" % longest)
    families = [("APP_Selbox_", 23, 32), ("APP_Button_", 33, 149), ("APP_Picture_", 152, 195),
                ("APP_ScrollBox_", 196, 198), ("APP_SelectBox_", 199, 204), ("APP_Slider_", 205, 285),
                ("APP_Slider_", 287, 291), ("ZQ_TextInput_", 535, 548), ("APP_TextInput_", 549, 550),
                ("TextInput_QuickChat_", 551, 562), ("APP_TextValue_", 564, 667)]
    for prefix, first, last in families:
        for i in range(first, last + 1):
            check(names[i].startswith(prefix), "%d %s lacks %s" % (i, names[i], prefix))
    for i in list(range(292, 535)) + [286]:
        check(names[i].upper().startswith("APP_SPINBOX_"), "%d %s is no spin box" % (i, names[i]))
    for i in (332, 453, 471):
        check(not names[i].startswith("APP_SpinBox_"), "%d %s should differ in case" % (i, names[i]))
    # Arguments.
    for i in range(400, 444):
        check(rows[i][2] == [(i - 400) % 4, (i - 400) // 4, i], "corner box %d: %s" % (i, rows[i][2]))
    for i in range(344, 399):
        check(rows[i][2] == [i - 344, i], "whole-car item %d: %s" % (i, rows[i][2]))
    for i in range(238, 274):
        want = [] if (i - 238) % 9 == 0 else [i]
        check(rows[i][2] == want, "joystick slider %d: %s" % (i, rows[i][2]))
    for i in range(535, 563):
        check(rows[i][2] == [i], "text input %d: %s" % (i, rows[i][2]))
    # Only the shared classes and the race grids and standings take arguments.
    takes = set([37, 38, 39, 40, 41, 42, 61, 62, 86, 87, 112, 113, 199, 200, 599, 600, 664, 665])
    for first, last in ((6, 9), (16, 19), (97, 111), (180, 183), (344, 398), (400, 443), (504, 515),
                        (535, 562), (567, 576), (605, 610), (615, 637)):
        takes.update(range(first, last + 1))
    takes.update(i for i in range(238, 274) if (i - 238) % 9)
    for i in range(668):
        if i not in takes:
            check(rows[i][2] == [], "%d %s takes no argument: %s" % (i, names[i], rows[i][2]))
    for i, kind in ((13, "noclass"), (15, "none"), (204, "none"), (445, "none")):
        check(rows[i][1] == kind, "%d is %s" % (i, rows[i][1]))
    check(sum(1 for r in rows.values() if r[1] != "class") == 4, "exactly four types make nothing")
    if FAILURES:
        for f in FAILURES[:40]:
            print("FAIL:", f)
        print("%d failures" % len(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
