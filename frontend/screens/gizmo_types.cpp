/*
 * Maps gizmo type names to fixed indexes, and each index to constructor arguments and a creator
 * function. The tables of names and arguments are built once, on first use, and stay constant; the
 * creators are a separate array that can be rebound while the program runs. A screen's type name
 * goes through FindGizmoType to an index, and CreateGizmoOfType passes that index's entry to its
 * creator. The program's own classes are bound before the first creation or registration, so a
 * later registration replaces them and is not overwritten by them.
 */
#include "frontend/screens/gizmo_types.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"

// The order is fixed: other code asks for the unique gizmos (0..21) by number and
// several shared classes choose their behaviour by the type's index.
const char* const kGizmoTypeNames[kGizmoTypeCount] = {
    "ZQ_TextInput_Garage_SaveFile",  // 0
    "APP_Unique_Button_FinishSession",
    "APP_Unique_Picture_CarDisplay",
    "APP_Unique_ScrollBox_SeasonEventSelect",
    "APP_Unique_SelBox_ControlConfigList",
    "APP_Unique_SelBox_ControlConfigListRealtime",
    "APP_Unique_SelBox_RaceGrid",
    "APP_Unique_SelBox_HostRaceGrid",
    "APP_Unique_SelBox_ClientRaceGrid",
    "APP_Unique_SelBox_PostRaceGrid",
    "APP_Unique_Selbox_Multiplayer_GameList",  // 10
    "APP_Unique_Selbox_Multiplayer_ChatOutput_Host",
    "APP_Unique_Selbox_Multiplayer_ChatOutput_Client",
    "APP_Unique_Selbox_GarageSettingsList",
    "APP_Unique_Selbox_ReplayFileList",
    "APP_Unique_Picture_ReplayDisplay",
    "APP_Unique_Selbox_CH_PreraceDriverStandings",
    "APP_Unique_Selbox_CH_PostraceDriverStandings",
    "APP_Unique_Selbox_CH_PreraceConstructorStandings",
    "APP_Unique_Selbox_CH_PostraceConstructorStandings",
    "APP_Unique_Selbox_GarageSettingsFolderList",  // 20
    "APP_Unique_Selbox_GarageSettingsFolderContentDisplay",
    "APP_Animation_Credits",
    "APP_Selbox_ChampPlayerSeasonSummary",
    "APP_Selbox_CareerSponsors",
    "APP_Selbox_CareerSponsorsPotential",
    "APP_Selbox_CareerStandings",
    "APP_Selbox_CareerStatistics",
    "APP_Selbox_CareerSchedule",
    "APP_Selbox_CareerAwards",
    "APP_Selbox_CareerMessages",  // 30
    "APP_Selbox_CareerResearch",
    "APP_Selbox_CareerCars",
    "APP_Button_AddProfile",
    "APP_Button_AmericanOnly",
    "APP_Button_DeleteProfile",
    "APP_Button_KeyPressToClick",
    "APP_Button_ToRealtime",
    "APP_Button_ToRealtimeCheckSetup",
    "APP_Button_ExitGame",
    "APP_Button_BackToMain",  // 40
    "APP_Button_BackToMainCheckSetup",
    "APP_Button_CH_GameMode",
    "APP_Button_CH_NewSeason",
    "APP_Button_CH_ResumeSeason",
    "APP_Button_CH_AdvancePreRaceConstructorStandings",
    "APP_Button_CH_AdvancePostRaceMonitor",
    "APP_Button_CH_AdvancePostRaceDriverStandings",
    "APP_Button_CH_AdvancePostRaceConstructorStandings",
    "APP_Button_CH_DeleteAccept",
    "APP_Button_FullScreenBink",  // 50
    "APP_Button_MainPageNavigation",
    "APP_Button_BackToMonitor",
    "APP_Button_BasicGarage",
    "APP_Button_CircuitSelect",
    "APP_Button_TeamDriver",
    "APP_Button_PlayReplay",
    "APP_Button_ToDeleteReplay",
    "APP_Button_DeleteReplay",
    "APP_Button_FinishSession",
    "APP_Button_NextSession",  // 60
    "APP_Button_Multiplayer_Host",
    "APP_Button_Multiplayer_HostDedicated",
    "APP_Button_Multiplayer_Join",
    "APP_Button_Multiplayer_Kick",
    "APP_Button_Multiplayer_ConnectionTypeSelect",
    "APP_Button_Multiplayer_SettingsOKButton",
    "APP_Button_Multiplayer_SettingsBackButton",
    "APP_Button_Multiplayer_RefreshGameList",
    "APP_Button_Multiplayer_RefreshGameListStop",
    "APP_Button_Multiplayer_AddServer",  // 70
    "APP_Button_Multiplayer_TrackSelect_Nav",
    "APP_Button_Multiplayer_Settings_Nav",
    "APP_Button_Multiplayer_Sort_By_Name",
    "APP_Button_Multiplayer_Sort_By_Ping",
    "APP_Button_Multiplayer_Sort_By_Circuit",
    "APP_Button_Multiplayer_Sort_By_Players",
    "APP_Button_GameModeSelect_Practice",
    "APP_Button_GameModeSelect_QuickRace",
    "APP_Button_GameModeSelect_GrandPrix",
    "APP_Button_GameModeSelect_Championship",  // 80
    "APP_Button_GameModeSelect_MultiPlayer",
    "APP_Button_GameModeSelect_Replay",
    "APP_Button_Garage_Enter",
    "APP_Button_Garage_Exit",
    "APP_Button_Garage_LoadDefault",
    "APP_Button_Garage_LoadSetup",
    "APP_Button_Garage_LoadSetupConfirm",
    "APP_Button_Garage_SaveSetup",
    "APP_Button_Garage_SaveSetupConfirmation",
    "APP_Button_Garage_ToDeleteSetup",  // 90
    "APP_Button_Garage_DeleteSetup",
    "APP_Button_Garage_SetSetupAsDefault",
    "APP_Button_Garage_NavigateToMonitor",
    "APP_Button_Garage_NavigateToSaveGarageSetup",
    "APP_Button_Garage_TelemetryToggle",
    "APP_Button_InTheGame",
    "APP_Button_ReplayMinimize",
    "APP_Button_ReplayChangeVehicle",
    "APP_Button_ReplayChangeCamera",
    "APP_Button_ReplayToBeginning",  // 100
    "APP_Button_ReplayRewind",
    "APP_Button_ReplayStop",
    "APP_Button_ReplayPlay",
    "APP_Button_ReplayFastForward",
    "APP_Button_ReplayToEnd",
    "APP_Button_ReplayDropBookmark",
    "APP_Button_ReplayRemoveBookmark",
    "APP_Button_ReplayRemoveAllBookmarks",
    "APP_Button_ReplaySaveBookmarks",
    "APP_Button_ReplayGotoNextBookmark",  // 110
    "APP_Button_ReplayGotoPrevBookmark",
    "APP_Button_ReplayRenameSelect",
    "APP_Button_ReplayRenameConfirm",
    "APP_Button_PostRaceNavigation",
    "APP_Button_Quickrace",
    "APP_Button_GrandPrix",
    "APP_Button_AcceptPaintShopColor",
    "APP_Button_CreateACarColorSelect",
    "APP_Button_CreateACarColorSelectFont",
    "APP_Button_CareerMainPage",  // 120
    "APP_Button_CareerStart",
    "APP_Button_CareerResume",
    "APP_Button_CareerLoadTrack",
    "APP_Button_CareerPrepareToLoadTrack",
    "APP_Button_CareerPostRace",
    "APP_Button_CareerPostSeason",
    "APP_Button_CareerSponsorSign",
    "APP_Button_CareerSponsorSignAccept",
    "APP_Button_CareerSponsorBoot",
    "APP_Button_CareerSponsorBootAccept",  // 130
    "APP_Button_CareerGotoNewResearchSettings",
    "APP_Button_CareerNewResearchBegin",
    "APP_Button_CareerGotoNewCarSettings",
    "APP_Button_CareerNewCarBegin",
    "APP_Button_CareerGotoSellCarSettings",
    "APP_Button_CareerSellCar",
    "APP_Button_CareerGotoRepairCarSettings",
    "APP_Button_CareerRepairCar",
    "APP_Button_CareerLoadTrack_Debug",
    "APP_Button_CareerAcceptData_Debug",  // 140
    "APP_Button_CareerDeleteAccept",
    "APP_Button_CareerSettingsBack",
    "APP_Button_CareerRenameCarSettings",
    "APP_Button_CareerRenameCarAccept",
    "APP_Button_ReturnToMain_PageSelectable",
    "APP_Button_Dedicated_CallVote_NextSession",
    "APP_Button_Dedicated_CallVote_NextEvent",
    "APP_Button_Dedicated_Vote_Yes",
    "APP_Button_Dedicated_Vote_No",
    "APP_DropDown_MainPage",  // 150
    "APP_DropDownSpinbox_ProfileIcon",
    "APP_Picture_BrakeBiasDisplay",
    "APP_Picture_ExitGameConfirm",
    "APP_Picture_FuelDisplay",
    "APP_Picture_FLCamberDisplay",
    "APP_Picture_FRCamberDisplay",
    "APP_Picture_RLCamberDisplay",
    "APP_Picture_RRCamberDisplay",
    "APP_Picture_FLRideHeightDisplay",
    "APP_Picture_FRRideHeightDisplay",  // 160
    "APP_Picture_RLRideHeightDisplay",
    "APP_Picture_RRRideHeightDisplay",
    "APP_Picture_FrontWing",
    "APP_Picture_RearWing",
    "APP_Picture_GearRatios",
    "APP_Picture_TeamThemeBackGround",
    "APP_Picture_TireDisplay",
    "APP_Picture_TrackDisplay",
    "APP_Picture_TrackTheme",
    "APP_Picture_WeatherDisplay",  // 170
    "APP_Picture_WeatherForeCastDisplay",
    "APP_Picture_ReplayDisplay",
    "APP_Picture_VehicleDisplay",
    "APP_Picture_CreateACarVehicleDisplay",
    "APP_Picture_CareerPotentialSponsorVehicleDisp",
    "APP_Picture_3DTrackDisplay",
    "APP_Picture_ColorSelect",
    "APP_Picture_ColorSelectSwatch",
    "APP_Picture_ColorSelectSwatchOriginal",
    "APP_Picture_TestSteering",  // 180
    "APP_Picture_TestThrottle",
    "APP_Picture_TestBrake",
    "APP_Picture_TestClutch",
    "APP_Picture_TeamColoredBink",
    "APP_Picture_Career_TeamColoredBink",
    "APP_Picture_TeamThemedDisplay",
    "APP_Picture_TeamParentDirectoryDependent",
    "APP_Picture_CareerSponsorLogo",
    "APP_Picture_TrackDependent",
    "APP_Picture_TrackParentDirectoryDependent",  // 190
    "APP_Picture_CareerTrackDependent",
    "APP_Picture_CareerTrackParentDirectoryDependent",
    "APP_Picture_CareerPreviousRaceDependent",
    "APP_Picture_CareerTeamThemedDisplay",
    "APP_Picture_CreateACarTeamThemedDisplay",
    "APP_ScrollBox_DriverSelect",
    "APP_ScrollBox_ProfileSelect",
    "APP_ScrollBox_TrackSelect",
    "APP_SelectBox_CareerStats",
    "APP_SelectBox_CareerBestLaps",  // 200
    "APP_SelectBox_SeasonSchedule",
    "APP_SelectBox_SeasonStats",
    "APP_SelectBox_GarageCurrentSetup",
    "APP_SelectBox_GarageSettingsList",
    "APP_Slider_DrivingAid_SpeedSensitivity",
    "APP_Slider_GraphOpt_LookaheadAngle",
    "APP_Slider_GraphOpt_HeadPhysics",
    "APP_Slider_ForceFeedBackBrakeVibeMag",
    "APP_Slider_ForceFeedBackBrakeVibeSlope",
    "APP_Slider_ForceFeedBackBrakeVibration",  // 210
    "APP_Slider_ForceFeedBackJoltMagnitude",
    "APP_Slider_ForceFeedBackRumbleStripVibe",
    "APP_Slider_ForceFeedBackRumbleStripMag",
    "APP_Slider_ForceFeedBackRumbleStripPullFactor",
    "APP_Slider_ForceFeedBackSpringCoefficientNeg",
    "APP_Slider_ForceFeedBackSpringCoeffNegJoy2",
    "APP_Slider_ForceFeedBackSpringCoefficientPos",
    "APP_Slider_ForceFeedBackSpringCoeffPosJoy2",
    "APP_Slider_ForceFeedBackSteeringDamper",
    "APP_Slider_ForceFeedBackSteeringDamperSat",  // 220
    "APP_Slider_ForceFeedBackSteeringForce",
    "APP_Slider_ForceFeedBackSteeringForceInputMax",
    "APP_Slider_ForceFeedBackSteeringVibeMag",
    "APP_Slider_ForceFeedBackSteeringVibeSlope",
    "APP_Slider_ForceFeedBackSteeringVibration",
    "APP_Slider_ForceFeedBackStrength",
    "APP_Slider_ForceFeedBackThrottleVibeMag",
    "APP_Slider_ForceFeedBackThrottleVibeSlope",
    "APP_Slider_ForceFeedBackThrottleVibration",
    "APP_Slider_GameOpt_AIDriverStrength",  // 230
    "APP_Slider_GameOpt_AIDriverAggression",
    "APP_Slider_GameOpt_Career_AIDriverStrength",
    "APP_Slider_GameOpt_Career_AIDriverAggression",
    "APP_Slider_GameOpt_CH_AIDriverStrength",
    "APP_Slider_GameOpt_CH_AIDriverAggression",
    "APP_Slider_GameOpt_DamageMultiplier",
    "APP_Slider_GameOpt_ForceFeedbackStrength",
    "APP_Slider_GameOpt_JoystickSensAllAxis",
    "APP_Slider_GameOpt_JoystickSensXAxis",
    "APP_Slider_GameOpt_JoystickSensYAxis",  // 240
    "APP_Slider_GameOpt_JoystickSensZAxis",
    "APP_Slider_GameOpt_JoystickSensRXAxis",
    "APP_Slider_GameOpt_JoystickSensRYAxis",
    "APP_Slider_GameOpt_JoystickSensRZAxis",
    "APP_Slider_GameOpt_JoystickSensS0Axis",
    "APP_Slider_GameOpt_JoystickSensS1Axis",
    "APP_Slider_GameOpt_JoystickDeadAllAxis",
    "APP_Slider_GameOpt_JoystickDeadXAxis",
    "APP_Slider_GameOpt_JoystickDeadYAxis",
    "APP_Slider_GameOpt_JoystickDeadZAxis",  // 250
    "APP_Slider_GameOpt_JoystickDeadRXAxis",
    "APP_Slider_GameOpt_JoystickDeadRYAxis",
    "APP_Slider_GameOpt_JoystickDeadRZAxis",
    "APP_Slider_GameOpt_JoystickDeadS0Axis",
    "APP_Slider_GameOpt_JoystickDeadS1Axis",
    "APP_Slider_GameOpt_Joystick2SensAllAxis",
    "APP_Slider_GameOpt_Joystick2SensXAxis",
    "APP_Slider_GameOpt_Joystick2SensYAxis",
    "APP_Slider_GameOpt_Joystick2SensZAxis",
    "APP_Slider_GameOpt_Joystick2SensRXAxis",  // 260
    "APP_Slider_GameOpt_Joystick2SensRYAxis",
    "APP_Slider_GameOpt_Joystick2SensRZAxis",
    "APP_Slider_GameOpt_Joystick2SensS0Axis",
    "APP_Slider_GameOpt_Joystick2SensS1Axis",
    "APP_Slider_GameOpt_Joystick2DeadAllAxis",
    "APP_Slider_GameOpt_Joystick2DeadXAxis",
    "APP_Slider_GameOpt_Joystick2DeadYAxis",
    "APP_Slider_GameOpt_Joystick2DeadZAxis",
    "APP_Slider_GameOpt_Joystick2DeadRXAxis",
    "APP_Slider_GameOpt_Joystick2DeadRYAxis",  // 270
    "APP_Slider_GameOpt_Joystick2DeadRZAxis",
    "APP_Slider_GameOpt_Joystick2DeadS0Axis",
    "APP_Slider_GameOpt_Joystick2DeadS1Axis",
    "APP_Slider_GameOpt_KeyboardSteering",
    "APP_Slider_GameOpt_KeyboardThrottle",
    "APP_Slider_GameOpt_KeyboardBrake",
    "APP_Slider_GameOpt_KeyboardClutch",
    "APP_Slider_GameOpt_RaceLength",
    "APP_Slider_GameOpt_CareerRaceLength",
    "APP_Slider_GameOpt_CH_RaceLength",  // 280
    "APP_Slider_GameOpt_MP_RaceLength",
    "APP_Slider_Garage_BasicDownForce",
    "APP_Slider_Garage_BasicBalance",
    "APP_Slider_Garage_BasicRide",
    "APP_Slider_Garage_BasicGearing",
    "APP_SpinBox_Sound_Channels",
    "APP_Slider_Sound_AnnouncerVolume",
    "APP_Slider_Sound_EngineVolume",
    "APP_Slider_Sound_MusicVolume",
    "APP_Slider_Sound_SoundFXVolume",  // 290
    "APP_Slider_Replay_Position",
    "APP_SpinBox_CH_BasicRules",
    "APP_SpinBox_Control_ForceFeedbackFX",
    "APP_SpinBox_DrivingAid_AntilockBrakes",
    "APP_SpinBox_DrivingAid_AutoClutch",
    "APP_SpinBox_DrivingAid_AutoPit",
    "APP_SpinBox_DrivingAid_AutoPaceLap",
    "APP_SpinBox_DrivingAid_AutoReverse",
    "APP_SpinBox_DrivingAid_BrakingPoint",
    "APP_SpinBox_DrivingAid_Invulnerability",  // 300
    "APP_SpinBox_DrivingAid_OppositeLock",
    "APP_SpinBox_DrivingAid_SpinRecovery",
    "APP_SpinBox_DrivingAid_DrivingAssist",
    "APP_SpinBox_DrivingAid_SteeringHelp",
    "APP_SpinBox_DrivingAid_ShiftMode",
    "APP_SpinBox_DrivingAid_ThrottleControl",
    "APP_SpinBox_DriverSelect",
    "APP_SpinBox_EventSelect",
    "APP_SpinBox_ForceFB_BrakeVibrationType",
    "APP_SpinBox_ForceFB_BrakingFXAxis",  // 310
    "APP_SpinBox_ForceFB_ControlType",
    "APP_SpinBox_ForceFB_DetailLevel",
    "APP_SpinBox_ForceFB_RefreshRate",
    "APP_SpinBox_ForceFB_RumbleStripVibeType",
    "APP_SpinBox_ForceFB_SteeringVibeType",
    "APP_SpinBox_ForceFB_ThrottleFXAxis",
    "APP_SpinBox_ForceFB_ThrottleVibeType",
    "APP_SpinBox_GameOpt_Opponents",
    "APP_SpinBox_GameOpt_BasicAudio",
    "APP_SpinBox_GameOpt_BasicControls",  // 320
    "APP_SpinBox_GameOpt_BasicDisplay",
    "APP_SpinBox_GameOpt_BasicRules",
    "APP_SpinBox_GameOpt_SpeechContent",
    "APP_SpinBox_GameOpt_ForceFeedback",
    "APP_SpinBox_GameOpt_FuelUsage",
    "APP_SpinBox_GameOpt_CareerFuelUsage",
    "APP_SpinBox_GameOpt_CH_FuelUsage",
    "APP_SpinBox_GameOpt_MP_FuelUsage",
    "APP_SpinBox_GameOpt_GameModeSelect",
    "APP_SpinBox_GameOpt_Difficulty",  // 330
    "APP_SpinBox_GameOpt_HUD",
    "App_SpinBox_GameOpt_MessageCenterDetail",
    "APP_SpinBox_GameOpt_PlayMovies",
    "APP_SpinBox_GameOpt_PrivateTestDay",
    "APP_SpinBox_GameOpt_QRStartPos",
    "APP_SpinBox_GameOpt_SplitTimeComparison",
    "APP_SpinBox_GameOpt_TireWear",
    "APP_SpinBox_GameOpt_Career_TireWear",
    "APP_SpinBox_GameOpt_CH_TireWear",
    "APP_SpinBox_GameOpt_MP_TireWear",  // 340
    "APP_SpinBox_GameOpt_Units",
    "APP_SpinBox_GameOpt_KPH_or_MPH",
    "APP_SpinBox_Garage_SetupSelect",
    "APP_SpinBox_Garage_TireCompound",
    "APP_SpinBox_Garage_WeightLateral",
    "APP_SpinBox_Garage_WeightDistrib",
    "APP_SpinBox_Garage_WeightWedge",
    "APP_SpinBox_Garage_FuelLevel",
    "APP_SpinBox_Garage_FrontAntisway",
    "APP_SpinBox_Garage_RearAntiSway",  // 350
    "APP_SpinBox_Garage_FrontToeIn",
    "APP_SpinBox_Garage_RearToeIn",
    "APP_SpinBox_Garage_LeftFenderFlare",
    "APP_SpinBox_Garage_RightFenderFlare",
    "APP_SpinBox_Garage_LeftCaster",
    "APP_SpinBox_Garage_RightCaster",
    "APP_SpinBox_Garage_LeftTrackBar",
    "APP_SpinBox_Garage_RightTrackBar",
    "APP_SpinBox_Garage_Front3rdPackers",
    "APP_SpinBox_Garage_Front3rdSpring",  // 360
    "APP_SpinBox_Garage_Front3rdSlowBump",
    "APP_SpinBox_Garage_Front3rdFastBump",
    "APP_SpinBox_Garage_Front3rdSlowRebound",
    "APP_SpinBox_Garage_Front3rdFastRebound",
    "APP_SpinBox_Garage_Rear3rdPackers",
    "APP_SpinBox_Garage_Rear3rdSpring",
    "APP_SpinBox_Garage_Rear3rdSlowBump",
    "APP_SpinBox_Garage_Rear3rdFastBump",
    "APP_SpinBox_Garage_Rear3rdSlowRebound",
    "APP_SpinBox_Garage_Rear3rdFastRebound",  // 370
    "APP_SpinBox_Garage_FrontWing",
    "APP_SpinBox_Garage_RearWing",
    "APP_SpinBox_Garage_Radiator",
    "APP_SpinBox_Garage_BrakeDucts",
    "APP_SpinBox_Garage_BrakeBalance",
    "APP_SpinBox_Garage_BrakePressure",
    "APP_SpinBox_Garage_HandbrakePressure",
    "APP_SpinBox_Garage_SteerLock",
    "APP_SpinBox_Garage_DiffPump",
    "APP_SpinBox_Garage_DiffPower",  // 380
    "APP_SpinBox_Garage_DiffCoast",
    "APP_SpinBox_Garage_DiffPreload",
    "APP_SpinBox_Garage_RevLimiter",
    "APP_SpinBox_Garage_EngineMap",
    "APP_SpinBox_Garage_EngineBrakeMap",
    "APP_SpinBox_Garage_GearFinal",
    "APP_SpinBox_Garage_GearReverse",
    "APP_SpinBox_Garage_GearOne",
    "APP_SpinBox_Garage_GearTwo",
    "APP_SpinBox_Garage_GearThree",  // 390
    "APP_SpinBox_Garage_GearFour",
    "APP_SpinBox_Garage_GearFive",
    "APP_SpinBox_Garage_GearSix",
    "APP_SpinBox_Garage_GearSeven",
    "APP_SpinBox_Garage_NumPitstops",
    "APP_SpinBox_Garage_PitStopOne",
    "APP_SpinBox_Garage_PitStopTwo",
    "APP_SpinBox_Garage_PitStopThree",
    "APP_SpinBox_Garage_Symmetric",
    "APP_SpinBox_Garage_FLCamber",  // 400
    "APP_SpinBox_Garage_FRCamber",
    "APP_SpinBox_Garage_RLCamber",
    "APP_SpinBox_Garage_RRCamber",
    "APP_SpinBox_Garage_FLPressure",
    "APP_SpinBox_Garage_FRPressure",
    "APP_SpinBox_Garage_RLPressure",
    "APP_SpinBox_Garage_RRPressure",
    "APP_SpinBox_Garage_FLRideHeight",
    "APP_SpinBox_Garage_FRRideHeight",
    "APP_SpinBox_Garage_RLRideHeight",  // 410
    "APP_SpinBox_Garage_RRRideHeight",
    "APP_SpinBox_Garage_FLPackers",
    "APP_SpinBox_Garage_FRPackers",
    "APP_SpinBox_Garage_RLPackers",
    "APP_SpinBox_Garage_RRPackers",
    "APP_SpinBox_Garage_FLSpring",
    "APP_SpinBox_Garage_FRSpring",
    "APP_SpinBox_Garage_RLSpring",
    "APP_SpinBox_Garage_RRSpring",
    "APP_SpinBox_Garage_FLSlowBump",  // 420
    "APP_SpinBox_Garage_FRSlowBump",
    "APP_SpinBox_Garage_RLSlowBump",
    "APP_SpinBox_Garage_RRSlowBump",
    "APP_SpinBox_Garage_FLFastBump",
    "APP_SpinBox_Garage_FRFastBump",
    "APP_SpinBox_Garage_RLFastBump",
    "APP_SpinBox_Garage_RRFastBump",
    "APP_SpinBox_Garage_FLSlowRebound",
    "APP_SpinBox_Garage_FRSlowRebound",
    "APP_SpinBox_Garage_RLSlowRebound",  // 430
    "APP_SpinBox_Garage_RRSlowRebound",
    "APP_SpinBox_Garage_FLFastRebound",
    "APP_SpinBox_Garage_FRFastRebound",
    "APP_SpinBox_Garage_RLFastRebound",
    "APP_SpinBox_Garage_RRFastRebound",
    "APP_SpinBox_Garage_FLBrakeDisc",
    "APP_SpinBox_Garage_FRBrakeDisc",
    "APP_SpinBox_Garage_RLBrakeDisc",
    "APP_SpinBox_Garage_RRBrakeDisc",
    "APP_SpinBox_Garage_FLBrakePad",  // 440
    "APP_SpinBox_Garage_FRBrakePad",
    "APP_SpinBox_Garage_RLBrakePad",
    "APP_SpinBox_Garage_RRBrakePad",
    "APP_SpinBox_GraphOpt_PlacementMap",
    "APP_SpinBox_GraphOpt_BilinearFiltering",
    "APP_SpinBox_GraphOpt_BroadcastOverlay",
    "APP_SpinBox_GraphOpt_DustDetail",
    "APP_SpinBox_GraphOpt_EnvironmentalMapping",
    "APP_SpinBox_GraphOpt_Groove",
    "APP_SpinBox_GraphOpt_CockPit",  // 450
    "APP_SpinBox_GraphOpt_Lighting",
    "APP_SpinBox_GraphOpt_MovingSWheel",
    "APP_spinBox_GraphOpt_OpponentsVisible",
    "APP_SpinBox_GraphOpt_OpponentDetail",
    "APP_SpinBox_GraphOpt_ParticleDetail",
    "APP_SpinBox_GraphOpt_PitCrewAnimDetail",
    "APP_SpinBox_GraphOpt_PlayerDetail",
    "APP_SpinBox_GraphOpt_Rearveiw",
    "APP_SpinBox_GraphOpt_Shadows",
    "APP_SpinBox_GraphOpt_SkidDetail",  // 460
    "APP_SpinBox_GraphOpt_SkyBoxDetail",
    "APP_SpinBox_GraphOpt_SmokeDetail",
    "APP_SpinBox_GraphOpt_SpecialFX",
    "APP_SpinBox_GraphOpt_Specular",
    "APP_SpinBox_GraphOpt_StartingView",
    "APP_SpinBox_GraphOpt_VisibleVehicles",
    "APP_SpinBox_GraphOpt_BackgroundAnimations",
    "APP_SpinBox_MechFail_MechFailure",
    "APP_SpinBox_Career_MechFail_MechFailure",
    "APP_SpinBox_CH_MechFail_MechFailure",  // 470
    "APP_Spinbox_MP_MechFail_MechFailure",
    "APP_SpinBox_MultPlay_ConnectionType",
    "APP_SpinBox_MultPlay_EnumerationType",
    "APP_SpinBox_MultPlay_Allow_Vehicle_Copies",
    "APP_SpinBox_Options_PageTransitions",
    "APP_SpinBox_Options_ToolTipDelay",
    "APP_SpinBox_ProfileSelect",
    "APP_SpinBox_RaceCond_RunSessions",
    "APP_SpinBox_RaceCond_Career_RunSessions",
    "APP_SpinBox_RaceCond_CH_RunSessions",  // 480
    "APP_SpinBox_RaceCond_FlagRules",
    "APP_SpinBox_RaceCond_Career_FlagRules",
    "APP_SpinBox_RaceCond_CH_FlagRules",
    "APP_SpinBox_RaceCond_MP_FlagRules",
    "APP_SpinBox_RaceCond_FormationLap",
    "APP_SpinBox_RaceCond_Temperature",
    "APP_SpinBox_RaceCond_Weather",
    "APP_SpinBox_RaceCond_Career_Weather",
    "APP_SpinBox_RaceCond_CH_Weather",
    "APP_SpinBox_Sound_MusicVol",  // 490
    "APP_SpinBox_Sound_SoundDetail",
    "APP_SpinBox_Sound_SoundFXVol",
    "APP_SpinBox_Sound_EngineVol",
    "APP_SpinBox_TrackSelect",
    "APP_SpinBox_Video_Driver",
    "APP_SpinBox_Video_Mode",
    "APP_SpinBox_Video_TrackDetail",
    "APP_SpinBox_Video_TextureDetail",
    "APP_SpinBox_UI_Background_Animation",
    "APP_SpinBox_Replay_InstantReplay_Length",  // 500
    "APP_SpinBox_Replay_ReplayFidelity",
    "APP_SpinBox_Replay_RecordHotLaps",
    "APP_SpinBox_CH_NumOpponents",
    "APP_SpinBox_MultiAllowedAid_Throttle",
    "APP_SpinBox_MultiAllowedAid_Antilock",
    "APP_SpinBox_MultiAllowedAid_Stability",
    "APP_SpinBox_MultiAllowedAid_AutoShift",
    "APP_SpinBox_MultiAllowedAid_AutoClutch",
    "APP_SpinBox_MultiAllowedAid_Invulnerable",
    "APP_SpinBox_MultiAllowedAid_Opposite",  // 510
    "APP_SpinBox_MultiAllowedAid_Steering",
    "APP_SpinBox_MultiAllowedAid_Braking",
    "APP_SpinBox_MultiAllowedAid_SpinRecovery",
    "APP_SpinBox_MultiAllowedAid_AutoPit",
    "APP_SpinBox_MultiAllowedAid_AutoPaceLap",
    "APP_SpinBox_Multi_Announce_Game",
    "APP_SpinBox_Multi_Max_Players",
    "APP_SpinBox_VehicleSkinSelect",
    "APP_SpinBox_CreateACar_MakeSelect",
    "APP_SpinBox_CreateACar_StyleSelect",  // 520
    "APP_SpinBox_CreateACar_NumberSelect",
    "APP_SpinBox_CreateACar_DecalsSelect",
    "APP_SpinBox_CreateACar_FontSelect",
    "APP_SpinBox_JoyOneSensitivityLock",
    "APP_SpinBox_JoyOneDeadzoneLock",
    "APP_SpinBox_JoyTwoSensitivityLock",
    "APP_SpinBox_JoyTwoDeadzoneLock",
    "APP_SpinBox_CareerPotentialSponsors",
    "APP_SpinBox_CareerCyclePreviousRaces",
    "APP_SpinBox_CareerSeasonLength",  // 530
    "APP_SpinBox_CareerSetCurrentCar",
    "APP_SpinBox_CareerNewResearchType",
    "APP_SpinBox_CareerNewResearchCost",
    "APP_SpinBox_CareerCycleCars",
    "ZQ_TextInput_NewProfileName",
    "ZQ_TextInput_NewProfileBirthDate",
    "ZQ_TextInput_NewProfileHomeTown",
    "ZQ_TextInput_NewProfileTeamName",
    "ZQ_TextInput_EditProfileBirthDate",
    "ZQ_TextInput_EditProfileHomeTown",  // 540
    "ZQ_TextInput_EditProfileTeamName",
    "ZQ_TextInput_MultiGameName",
    "ZQ_TextInput_MultiGamePassword",
    "ZQ_TextInput_GarageSettingsName",
    "ZQ_TextInput_GarageSettingsDescription",
    "ZQ_TextInput_Multi_Host_IP_Address",
    "ZQ_TextInput_Multi_ChatInput",
    "ZQ_TextInput_RenameReplay",
    "APP_TextInput_CareerNewCarName",
    "APP_TextInput_CareerCarReName",  // 550
    "TextInput_QuickChat_01",
    "TextInput_QuickChat_02",
    "TextInput_QuickChat_03",
    "TextInput_QuickChat_04",
    "TextInput_QuickChat_05",
    "TextInput_QuickChat_06",
    "TextInput_QuickChat_07",
    "TextInput_QuickChat_08",
    "TextInput_QuickChat_09",
    "TextInput_QuickChat_10",  // 560
    "TextInput_QuickChat_11",
    "TextInput_QuickChat_12",
    "APP_ToggleButton_Replay",
    "APP_TextValue_FavoriteGarageSetup",
    "APP_TextValue_GarageAcceleration",
    "APP_TextValue_GarageAccelHeader",
    "APP_TextValue_GarageWaterTemp",
    "APP_TextValue_GarageOilTemp",
    "APP_TextValue_GarageFLTireTemps",
    "APP_TextValue_GarageFRTireTemps",  // 570
    "APP_TextValue_GarageRLTireTemps",
    "APP_TextValue_GarageRRTireTemps",
    "APP_TextValue_GarageFLTirePressure",
    "APP_TextValue_GarageFRTirePressure",
    "APP_TextValue_GarageRLTirePressure",
    "APP_TextValue_GarageRRTirePressure",
    "APP_TextValue_GarageTopSpeed",
    "APP_TextValue_GarageTopSpeedHeader",
    "APP_TextValue_GarageCornering",
    "APP_TextValue_GarageCorneringHeader",  // 580
    "APP_TextValue_GarageTireLoad_FrontLeft",
    "APP_TextValue_GarageTireLoad_FrontRight",
    "APP_TextValue_GarageTireLoad_RearLeft",
    "APP_TextValue_GarageTireLoad_RearRight",
    "APP_TextValue_GarageKphOrMph",
    "APP_TextValue_ProfileName",
    "APP_TextValue_ControlConfigQuery",
    "APP_TextValue_ControlConfigQueryRealtime",
    "APP_TextValue_CurrentEvent",
    "APP_TextValue_CurrentTrackLocation",  // 590
    "APP_TextValue_CurrentTrack",
    "APP_TextValue_CurrentVenue",
    "APP_TextValue_CurrentSession",
    "APP_TextValue_CurrentSessionTime",
    "APP_TextValue_CurrentVehicleSetup",
    "APP_TextValue_CurrentVehicleAndDriver",
    "APP_TextValue_CurrentVehicle",
    "APP_TextValue_CurrentDriverName",
    "APP_TextValue_GameMode",
    "APP_TextValue_GameVersion",  // 600
    "APP_TextValue_TeamStats",
    "APP_TextValue_TrackNumLaps",
    "APP_TextValue_TrackStats",
    "APP_TextValue_CareerTrackStats",
    "APP_TextValue_SelectedReplayFileName",
    "APP_TextValue_ReplayMode",
    "APP_TextValue_ReplayName",
    "APP_TextValue_ReplayCurrentPosition",
    "APP_TextValue_ReplayLength",
    "APP_TextValue_ReplayCurrentDriver",  // 610
    "APP_TextValue_User_BirthDate",
    "APP_TextValue_User_HomeTown",
    "APP_TextValue_User_TeamName",
    "APP_TextValue_CH_NextRace",
    "APP_TextValue_MPSetting_ThrottleAssist",
    "APP_TextValue_MPSetting_AntilockAssist",
    "APP_TextValue_MPSetting_StabilityAssist",
    "APP_TextValue_MPSetting_ShiftingAssist",
    "APP_TextValue_MPSetting_ClutchAssist",
    "APP_TextValue_MPSetting_Invulnerability",  // 620
    "APP_TextValue_MPSetting_OppositeLockAssist",
    "APP_TextValue_MPSetting_SteeringAssist",
    "APP_TextValue_MPSetting_BrakingPointAssist",
    "APP_TextValue_MPSetting_SpinAssist",
    "APP_TextValue_MPSetting_PitlaneAssist",
    "APP_TextValue_MPSetting_AIDriverStrength",
    "APP_TextValue_MPSetting_AIDriverAggression",
    "APP_TextValue_MPSetting_DamageMultiplier",
    "APP_TextValue_MPSetting_FlagRules",
    "APP_TextValue_MPSetting_FuelUsage",  // 630
    "APP_TextValue_MPSetting_TireWear",
    "APP_TextValue_MPSetting_MechanicalFailures",
    "APP_TextValue_MPSetting_DataRate",
    "APP_TextValue_MPSetting_Num_AI",
    "APP_TextValue_MPSetting_WeatherCondition",
    "APP_TextValue_MPSetting_RaceLength",
    "APP_TextValue_MPSetting_AutoPaceLap",
    "APP_TextValue_MP_Enum_Status",
    "APP_TextValue_MP_Join_Status",
    "APP_TextValue_MP_Join_Failure_Message",  // 640
    "APP_TextValue_CareerSponsorRevenue",
    "APP_TextValue_CareerSponsorContractLength",
    "APP_TextValue_CareerSponsorInterest",
    "APP_TextValue_CareerSponsorBreakContractFee",
    "APP_TextValue_CareerSponsorCannotSignMessage",
    "APP_TextValue_CareerNextRace",
    "APP_TextValue_CareerNextRaceEntryFee",
    "APP_TextValue_CareerBank",
    "APP_TextValue_CareerReputation",
    "APP_TextValue_CareerCarActiveName",  // 650
    "APP_TextValue_CareerCarSuperspeedway",
    "APP_TextValue_CareerCarSpeedway",
    "APP_TextValue_CareerCarShortTrack",
    "APP_TextValue_CareerCarRoadTrack",
    "APP_TextValue_CareerCarOverall",
    "APP_TextValue_CareerCarCondition",
    "APP_TextValue_CareerCarBuildValue",
    "APP_TextValue_CareerCarSellValue",
    "APP_TextValue_CareerCarRepairValue",
    "APP_TextValue_CareerResearchTime",  // 660
    "APP_TextValue_CareerRaceWhenOutOfMoney",
    "APP_TextValue_WeatherCurrent",
    "APP_TextValue_WeatherProjected",
    "APP_TextValue_WeatherTemperature",
    "APP_TextValue_TrackTemperature",
    "APP_TextValue_MusicInfo",
    "APP_TextValue_VersionInfo",
};

namespace {

// Makes an entry that has a class and carries the given arguments in order. The creators receive
// them by position, so the order in BuildEntry's lists is part of the contract with the classes.
GizmoTypeEntry Entry(int32_t i, std::initializer_list<int32_t> args) {
  GizmoTypeEntry e;
  e.index = i;
  // Both flags are needed: CreateGizmoOfType builds nothing when either is missing. BuildEntry
  // starts from here and takes hasClass away again for the one type that has an entry but no
  // class.
  e.hasEntry = e.hasClass = true;
  // Relies on argCount starting at zero and on args having room for the list, as there is no
  // bounds check. The longest list built below has three values, for the per-wheel setup items.
  for (int32_t a : args) e.args[e.argCount++] = a;
  return e;
}

// Both ends belong to the range, so the bounds below can be read directly against the index marks
// in kGizmoTypeNames: In(i, 16, 19) covers 16, 17, 18 and 19.
bool In(int32_t i, int32_t first, int32_t last) { return i >= first && i <= last; }

// The arguments of the shared classes; every other type's class takes none.
GizmoTypeEntry BuildEntry(int32_t i) {
  // These three names keep their places so that the numbers after them do not move, but they get a
  // default entry without the flags that Entry sets. FindGizmoType still finds them by name;
  // CreateGizmoOfType then returns null.
  if (i == 15 || i == 204 || i == 445) {
    GizmoTypeEntry none;
    // The index is filled in even here, so an entry from the table still tells which type it
    // belongs to.
    none.index = i;
    return none;
  }
  // This type has an entry but no class, unlike the three above, which have neither. The result of
  // a creation is the same null, but code reading hasEntry can tell the two cases apart.
  if (i == 13) {
    GizmoTypeEntry e = Entry(i, {});
    e.hasClass = false;
    return e;
  }
  // Handles the single indexes whose arguments follow no formula. No index here falls in a range
  // tested further down, and those ranges do not overlap one another, so a new case must keep to
  // that or the order of the tests begins to matter.
  switch (i) {
    // Only the host grid, index 7, has its first flag set, and only the post-race grid, index 9,
    // has its second flag clear. The race grid and the client grid receive the same pair.
    case 6: return Entry(i, {0, 1});  // race grids: two flags each
    case 7: return Entry(i, {1, 1});
    case 8: return Entry(i, {0, 1});
    case 9: return Entry(i, {0, 0});
    // Together with the next line this forms four pairs of neighbours: 37 and 38, 61 and 62, 86
    // and 87, 199 and 200. The first of each pair gets 0 and the second gets 1, so 37, the plain
    // change to realtime, gets 0 and 38, its variant that checks the setup, gets 1.
    case 37: case 61: case 86: case 199: return Entry(i, {0});
    case 38: case 62: case 87: case 200: return Entry(i, {1});
    // The rename pair runs the other way round from the pairs above: here the lower index gets 1
    // and the higher one 0.
    case 112: return Entry(i, {1});  // rename select
    case 113: return Entry(i, {0});  // rename confirm
    case 42: return Entry(i, {4});   // game-mode value
    // The arguments have the same shape as the tyre temperatures at 569 to 572: the type index,
    // then a wheel. Wheels are numbered 0 to 3, so 4 lies outside them and marks a reading that
    // belongs to none.
    case 567: case 568: return Entry(i, {i, 4});  // water and oil: no wheel
    default: break;
  }
  // The four championship standings lists, before and after the race, share this one value; the
  // entry's index is what still tells them apart.
  if (In(i, 16, 19)) return Entry(i, {1});  // standings mode
  // Steering, throttle, brake and clutch become 0, 1, 2 and 3, in the order of their names in the
  // table. The brake picture at 182 gives 182 - 180 = 2.
  if (In(i, 180, 183)) return Entry(i, {i - 180});  // input channel
  // The item is the distance from the tyre compound at 344, so the front antisway at 349 gives {5,
  // 349} and the last, the third pit stop at 398, gives {54, 398}. Inserting a name inside this
  // run would shift every item after it. Index 399, the symmetric switch, is left out and ends
  // with no arguments.
  if (In(i, 344, 398)) return Entry(i, {i - 344, i});  // whole-car setup item
  // The names come in groups of four, ordered front left, front right, rear left, rear right. The
  // remainder is the wheel and the quotient the item: the rear left spring at 418 gives 18 % 4 = 2
  // and 18 / 4 = 4, so {2, 4, 418}. The last, the rear right brake pad at 443, gives wheel 3 and
  // item 10. Each group must keep all four names in this order.
  if (In(i, 400, 443)) return Entry(i, {(i - 400) % 4, (i - 400) / 4, i});  // wheel, item
  // The type index comes first here and the wheel second, the reverse of the setup items above,
  // where the index is last. The rear left temperature at 571 gives {571, 2}.
  if (In(i, 569, 572)) return Entry(i, {i, i - 569});  // tyre temperatures
  // Wheels are counted from 573 this time, so the front right pressure at 574 gives {574, 1}.
  // Because the type index comes along as the first argument, one class can tell a pressure from a
  // temperature for the same wheel.
  if (In(i, 573, 576)) return Entry(i, {i, i - 573});  // tyre pressures
  // In these runs one class serves several types and is told the type's own number, from which it
  // picks its behaviour. They cover the exit and back buttons, the replay controls, the
  // multiplayer aid switches, the text inputs and several groups of text values. A name added
  // inside a run changes the numbers of those behind it, so the bounds and the classes must then
  // move together.
  const bool by_index = In(i, 39, 41) || In(i, 97, 111) || In(i, 504, 515) || In(i, 535, 562) ||
                        In(i, 599, 600) || In(i, 605, 610) || In(i, 615, 637) || In(i, 664, 665);
  // The per-axis joystick sliders; the all-axis ones (238, 247, 256, 265) are classes of their own.
  const bool axis = In(i, 238, 273) && (i - 238) % 9 != 0;
  // Both kinds take just their own index. The all-axis sliders fall through to the last line and
  // so get an entry without arguments.
  if (by_index || axis) return Entry(i, {i});
  // The ordinary case: the type has a class that needs nothing beyond its entry. Index 22, the
  // credits animation, ends here, for example.
  return Entry(i, {});
}

// Holds what is fixed about the types: the entries, reached directly by index, and the names,
// ordered for a binary search. Creators are kept apart because they can be rebound, while this is
// built once and then only read.
struct TypeTables {
  std::array<GizmoTypeEntry, kGizmoTypeCount> entries;
  // Upper-cased names with their index, sorted: no two names are equal without case.
  std::vector<std::pair<std::string, int32_t>> byName;
  // Fills both tables in one pass, so the position in entries and the number stored beside a name
  // come from the same i and cannot disagree.
  TypeTables() {
    byName.reserve(kGizmoTypeCount);
    for (int32_t i = 0; i < kGizmoTypeCount; ++i) {
      entries[static_cast<size_t>(i)] = BuildEntry(i);
      std::string upper(kGizmoTypeNames[i]);
      // Folding the names here lets a lookup ignore letter case. The table itself mixes spellings
      // such as "App_SpinBox" and "APP_spinBox", which both become "APP_SPINBOX". FindGizmoType
      // must fold its input with the same function, or the sorted order and the comparison would
      // no longer fit together.
      for (char& c : upper) c = AsciiToUpper(c);
      byName.emplace_back(std::move(upper), i);
    }
    // The binary search in FindGizmoType needs this order. Pairs compare by name first, and since
    // no two folded names are equal, the index does not affect the result.
    std::sort(byName.begin(), byName.end());
  }
};

const TypeTables& Tables() {
  // A static inside a function is built at the first call, so the tables are ready however early
  // in the program they are asked for. References into them stay valid for the rest of the run.
  static const TypeTables tables;
  return tables;
}

// The longest name has 52 characters.
constexpr size_t kLongestName = 52;

std::array<GizmoTypeCreator, kGizmoTypeCount>& Creators() {
  // One slot per type, indexed as the entries are. An empty slot means that no class is bound to
  // the type, and CreateGizmoOfType then returns null.
  static std::array<GizmoTypeCreator, kGizmoTypeCount> creators;
  return creators;
}

// Puts the bindings back to the program's own set. Clearing first matters when this runs again: a
// binding made since then for a type that RegisterAppGizmoTypes does not cover would otherwise
// survive.
void BindAppClasses() {
  Creators().fill(nullptr);
  RegisterAppGizmoTypes();
}

// The program's classes are bound before the first type is built or rebound.
// The flag is set first: the binding itself registers through this path.
void EnsureBound() {
  static bool bound = false;
  if (bound) return;
  // Set after the binding instead, the flag would still be false when RegisterAppGizmoTypes calls
  // RegisterGizmoTypes, which calls this function again, and the two would go round without end.
  bound = true;
  BindAppClasses();
}

}  // namespace

// Gives the fixed description of a type without binding any classes, so it can be used at any
// time. The reference is to static data and does not expire.
const GizmoTypeEntry& GetGizmoTypeEntry(int32_t index) {
  static const GizmoTypeEntry kNone;
  // An index outside the table, including the -1 that FindGizmoType gives for an unknown name,
  // yields one shared default entry. Callers get a valid reference in every case and must look at
  // hasEntry, not for a null.
  if (index < 0 || index >= kGizmoTypeCount) return kNone;
  return Tables().entries[static_cast<size_t>(index)];
}

// Looks a name up without regard to letter case: "app_button_exitgame" gives 39. It reads only the
// fixed tables, so it also works while the classes are still being bound, which registration code
// that names its types depends on. Null, empty, too long and unknown names all give -1.
int32_t FindGizmoType(const char* name) {
  if (!name || !*name) return -1;
  const size_t n = std::strlen(name);
  // A text longer than the longest name cannot match, so it is turned away before it is copied.
  // This makes kLongestName part of the table's upkeep: a longer name added without raising it
  // would not be found.
  if (n > kLongestName) return -1;
  std::string upper(name, n);
  for (char& c : upper) c = AsciiToUpper(c);
  const auto& v = Tables().byName;
  // Finds the first name not less than the one sought. That is only where the name would stand, so
  // the test after it must check both for the end of the table and for real equality; without them
  // an unknown name would return its neighbour's index.
  auto it = std::lower_bound(v.begin(), v.end(), upper,
                             [](const std::pair<std::string, int32_t>& a, const std::string& b) { return a.first < b; });
  return it != v.end() && it->first == upper ? it->second : -1;
}

// Binds one creator to every type from first to last, both included, and replaces what was bound
// before, so the latest call wins. A single type is registered by passing its index twice. Gizmos
// that already exist are not affected.
bool RegisterGizmoTypes(int32_t first, int32_t last, GizmoTypeCreator creator) {
  // The three tests together prove that each i in the loop lies inside the array. They also turn
  // away a -1 from a failed FindGizmoType; the call then binds nothing and returns false.
  if (first < 0 || last >= kGizmoTypeCount || first > last) return false;
  // This must come before the loop. If the program's classes were bound only later, their first
  // binding would clear the array and wipe out what is registered here.
  EnsureBound();
  for (int32_t i = first; i <= last; ++i) Creators()[static_cast<size_t>(i)] = creator;
  return true;
}

// Makes a new gizmo at each call and keeps no record of it; that a unique type exists only once is
// seen to by GameOptionsApp::CreateUniqueGizmo, which stores the result in its slot. Null means
// that the type has no class or that nothing is bound to it, so callers must test for it.
BaseGizmo* CreateGizmoOfType(int32_t index) {
  const GizmoTypeEntry& e = GetGizmoTypeEntry(index);
  // This also keeps an index out of range from reaching the creators array below: such an index
  // gets the default entry, whose flags must therefore stay false by default.
  if (!e.hasEntry || !e.hasClass) return nullptr;
  // Screens may create gizmos before anything was registered, so the first creation has to bind
  // the classes itself.
  EnsureBound();
  const GizmoTypeCreator& make = Creators()[static_cast<size_t>(index)];
  // The creator gets the table's own entry, with the index and arguments that BuildEntry chose.
  // One creator bound to a whole range can tell its types apart only through that entry.
  return make ? make(e) : nullptr;
}

// Drops bindings made since the start and returns to the program's own classes. The names and
// arguments are constant and need no reset.
void ResetGizmoTypeRegistry() {
  // Raises the bound flag before the rebinding. Otherwise the first registration made inside
  // BindAppClasses would find it unset and start a second, nested binding. On a first call the
  // classes are simply bound twice, with the same result.
  EnsureBound();
  BindAppClasses();
}
