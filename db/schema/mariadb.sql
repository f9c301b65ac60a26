-- Dispatch databases on MariaDB (tests), utf8mb4. KQ_GET_NEXT_RIT_ID is a procedure with
-- an OUT parameter, drawn from a sequence.

CREATE TABLE planning (
  pla_id INT AUTO_INCREMENT PRIMARY KEY,
  pla_extern_ritnummer INTEGER,
  pla_bdr_id INTEGER,
  pla_reiziger INTEGER,
  pla_tarief_bedrijf INTEGER,
  pla_extern_statuscode INTEGER,
  pla_lopers INTEGER,
  pla_combineren INTEGER,
  pla_vip INTEGER,
  pla_mut INTEGER,
  pla_spoed INTEGER,
  pla_rolstoel INTEGER,
  pla_proces INTEGER,
  pla_bellen INTEGER,
  pla_voorin INTEGER,
  pla_minuten INTEGER,
  pla_hulpstukken INTEGER,
  pla_van INTEGER,
  pla_naar INTEGER,
  pla_route INTEGER,
  pla_chauffeur INTEGER,
  pla_wagen INTEGER,
  pla_rollers INTEGER,
  pla_ntr INTEGER,
  pla_vektis INTEGER,
  pla_vektis_subnummer INTEGER,
  pla_uzovi INTEGER,
  pla_begeleiding INTEGER,
  pla_txtext_actief INTEGER,
  pla_datum DATETIME,
  pla_tijdstip DATETIME,
  pla_tijdstip_locatie DATETIME,
  pla_txtext_vanaf DATETIME,
  pla_tvtext_verwacht DATETIME,
  pla_ophstraat VARCHAR(50),
  pla_ophnummer VARCHAR(10),
  pla_ophstad VARCHAR(50),
  pla_besstraat VARCHAR(50),
  pla_bestnummer VARCHAR(10),
  pla_beststad VARCHAR(50),
  pla_opmerking VARCHAR(50),
  pla_naam_reiziger VARCHAR(50),
  pla_temp VARCHAR(40),
  pla_extern_kostenplaats VARCHAR(20),
  pla_extern_locatie VARCHAR(20),
  pla_vlucht VARCHAR(20),
  pla_txtext_ontvanger VARCHAR(3),
  pla_oph_land VARCHAR(2),
  pla_best_land VARCHAR(2),
  pla_status VARCHAR(1),
  pla_filter VARCHAR(1),
  pla_soortvervoer VARCHAR(1),
  pla_soortrit VARCHAR(1),
  pla_soortwagen VARCHAR(1),
  pla_bedrag NUMERIC(18,2),
  pla_km_sqr NUMERIC(18,2),
  pla_km_map NUMERIC(18,2),
  pla_tekst LONGTEXT
);

CREATE TABLE Constanten (
  con_bdr_id INTEGER,
  con_land VARCHAR(3),
  con_tarief INTEGER
);

CREATE TABLE VELBORIT (
  RIT INTEGER,
  EXTERN_1 VARCHAR(15),
  DEBITEUR INTEGER,
  EXTERN_2 INTEGER,
  BEDRIJF SMALLINT,
  PAX_1 SMALLINT,
  PAX_3 SMALLINT,
  BEDRAG_1 DOUBLE,
  BEDRAG_3 DOUBLE,
  DATUM DATETIME,
  TIJDGEVRAAGD DATETIME,
  OPHSTRAAT VARCHAR(20),
  OPHNUMMER VARCHAR(6),
  OPHSTAD VARCHAR(20),
  BESTSTRAAT VARCHAR(20),
  BESTNUMMER VARCHAR(6),
  BESTSTAD VARCHAR(20),
  VAST_OPH VARCHAR(20),
  VAST_BST VARCHAR(20),
  OPMERKING VARCHAR(40),
  MUTATIE VARCHAR(30),
  REF_DEBITEUR VARCHAR(50),
  TOSID VARCHAR(10),
  STATUS VARCHAR(1),
  SOORTVERVOER VARCHAR(1),
  SOORTRIT VARCHAR(1),
  COMBINEREN VARCHAR(1),
  RC VARCHAR(1),
  MEMO LONGTEXT
);

CREATE TABLE VELBOHIS (
  HIS_ID INT AUTO_INCREMENT PRIMARY KEY,
  DEBITEUR INTEGER,
  PROC_ID INTEGER,
  EXTERN_1 VARCHAR(15),
  FAKTUUR INTEGER,
  BEDRAG_15 DOUBLE,
  FAK_OMS_1 VARCHAR(50)
);

-- The writers find a trip's ride by these columns, once per trip, and
-- rewrite a ride by its RIT: without an index each reads the whole table.

CREATE INDEX planning_extern_ritnummer ON planning (pla_extern_ritnummer);

CREATE INDEX velborit_extern_1 ON VELBORIT (EXTERN_1);

CREATE INDEX velborit_rit ON VELBORIT (RIT);

CREATE SEQUENCE KQ_RIT_SEQ START WITH 1001;

CREATE PROCEDURE KQ_GET_NEXT_RIT_ID(OUT NEXT_ID INT)
BEGIN
  SET NEXT_ID = NEXT VALUE FOR KQ_RIT_SEQ;
END
