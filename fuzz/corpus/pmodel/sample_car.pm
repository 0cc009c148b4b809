[BODY]
name=body mass=1200 inertia=(800,1300,500) pos=(0,0.45,0)

[BODY]
name=fl_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(0.8,0.32,-1.35)

[BODY]
name=fl_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(0.7,0.32,-1.35)

[BODY]
name=fr_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(-0.8,0.32,-1.35)

[BODY]
name=fr_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(-0.7,0.32,-1.35)

[BODY]
name=rl_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(0.8,0.32,1.35)

[BODY]
name=rl_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(0.7,0.32,1.35)

[BODY]
name=rr_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(-0.8,0.32,1.35)

[BODY]
name=rr_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(-0.7,0.32,1.35)

[JOINT]
name=fl_hub posbody=fl_wheel negbody=fl_spindle pos=fl_wheel

[HINGE]
name=fl_axle posbody=fl_wheel negbody=fl_spindle axis=(1,0,0)

[BAR]
name=fl_fore_upper posbody=fl_spindle negbody=body pos=(0.68,0.5,-1.35) neg=(0.3,0.52,-1.6)

[BAR]
name=fl_aft_upper posbody=fl_spindle negbody=body pos=(0.68,0.5,-1.35) neg=(0.3,0.52,-1.1)

[BAR]
name=fl_fore_lower posbody=fl_spindle negbody=body pos=(0.72,0.16,-1.35) neg=(0.25,0.18,-1.65)

[BAR]
name=fl_aft_lower posbody=fl_spindle negbody=body pos=(0.72,0.16,-1.35) neg=(0.25,0.18,-1.05)

[BAR]
name=fl_steering posbody=fl_spindle negbody=body pos=(0.66,0.3,-1.21) neg=(0.28,0.3,-1.19)

[JOINT]
name=fr_hub posbody=fr_wheel negbody=fr_spindle pos=fr_wheel

[HINGE]
name=fr_axle posbody=fr_wheel negbody=fr_spindle axis=(1,0,0)

[BAR]
name=fr_fore_upper posbody=fr_spindle negbody=body pos=(-0.68,0.5,-1.35) neg=(-0.3,0.52,-1.6)

[BAR]
name=fr_aft_upper posbody=fr_spindle negbody=body pos=(-0.68,0.5,-1.35) neg=(-0.3,0.52,-1.1)

[BAR]
name=fr_fore_lower posbody=fr_spindle negbody=body pos=(-0.72,0.16,-1.35) neg=(-0.25,0.18,-1.65)

[BAR]
name=fr_aft_lower posbody=fr_spindle negbody=body pos=(-0.72,0.16,-1.35) neg=(-0.25,0.18,-1.05)

[BAR]
name=fr_steering posbody=fr_spindle negbody=body pos=(-0.66,0.3,-1.21) neg=(-0.28,0.3,-1.19)

[JOINT]
name=rl_hub posbody=rl_wheel negbody=rl_spindle pos=rl_wheel

[HINGE]
name=rl_axle posbody=rl_wheel negbody=rl_spindle axis=(1,0,0)

[BAR]
posbody=rl_spindle negbody=body pos=(0.68,0.5,1.35) neg=(0.3,0.52,1.1)

[BAR]
posbody=rl_spindle negbody=body pos=(0.68,0.5,1.35) neg=(0.3,0.52,1.6)

[BAR]
posbody=rl_spindle negbody=body pos=(0.72,0.16,1.35) neg=(0.25,0.18,1.05)

[BAR]
posbody=rl_spindle negbody=body pos=(0.72,0.16,1.35) neg=(0.25,0.18,1.65)

[BAR]
posbody=rl_spindle negbody=body pos=(0.66,0.3,1.49) neg=(0.28,0.3,1.51)

[JOINT]
name=rr_hub posbody=rr_wheel negbody=rr_spindle pos=rr_wheel

[HINGE]
name=rr_axle posbody=rr_wheel negbody=rr_spindle axis=(1,0,0)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.68,0.5,1.35) neg=(-0.3,0.52,1.1)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.68,0.5,1.35) neg=(-0.3,0.52,1.6)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.72,0.16,1.35) neg=(-0.25,0.18,1.05)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.72,0.16,1.35) neg=(-0.25,0.18,1.65)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.66,0.3,1.49) neg=(-0.28,0.3,1.51)

